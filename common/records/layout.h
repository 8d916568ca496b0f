// Layout helpers for records shared between processes and stored in data files.
// Every record has the controller's 32-bit ARM EABI layout on every build: fixed-width
// fields, 4-byte enumerations, and a 32-bit word where the board keeps an address.
//
// The record types and their fields keep the names of the MIB objects and of the
// outside processes' records they mirror (`CommonNonvolatileMemory`, `ucModBusEnable`,
// `fot_jarData`): managers, peers and the MIB module rely on those names. Functions
// and types of our own, above this layer, are named plainly.
#pragma once

#include <cstddef>
#include <cstdint>

// An address slot inside a shared record. Addresses are only valid inside one
// process, so the slot is never followed; it keeps the record's size and offsets.
using AddressSlot = uint32_t;

// System V key as the board's C library declares it (a 32-bit int).
using SegmentKey = int32_t;

#define SITE_ASSERT_SIZE(type, bytes) \
  static_assert(sizeof(type) == (bytes), #type " must keep its " #bytes "-byte layout")
#define SITE_ASSERT_OFFSET(type, field, bytes)    \
  static_assert(offsetof(type, field) == (bytes), \
                #type "::" #field " must stay at offset " #bytes)
