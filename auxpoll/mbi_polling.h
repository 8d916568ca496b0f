// Lithium battery packs behind the Modbus interface units (MBI, P-Bus slots 1-4): the
// unit's discovery, the identification of the pack at each Modbus device address (1-8,
// trying each maker in turn), and each identified pack's request / wait / fetch cycle,
// one step per MBI pass. Readings go into the pack's virtual string and cells
// (common/model/battery_packs.h), where alarms, SNMP, traps and DNP3 see them.
#pragma once

#include <cstdint>

#include "auxpoll/bms_decode.h"
#include "common/log/bus_exchange.h"
#include "common/model/remote_units.h"

struct ZulRaUnitTableDefinations;

constexpr uint8_t kMbiSlots = 4;
constexpr uint32_t kMbiStepIntervalMs = 100;        // shortest time between two MBI steps
constexpr uint16_t kMbiErrorRun = 4;                // unit failed above this many in a row
constexpr uint16_t kMbiDeviceErrorRun = 3;          // pack failed above this many in a row
constexpr uint8_t kMbiDiscoveryAttempts = 1;        // identification tries per maker and address
constexpr uint16_t kMbiRediscoverAfterErrors = 12;  // a failed pack is identified again
// A pack is read in turn with the others, one step a pass, so its error run can take
// minutes: a pack that misses an answer more than this long after its last one serves
// no reading (32100) from then on, before it is failed.
constexpr uint32_t kPackReadingStaleMs = 30000;
constexpr uint8_t kAdvanceNone = 255;

// One MBI pass for `slot` (other slots: nothing). Always 0.
int MbiPoll(uint8_t slot);

// Discovery: probe an unknown MBI slot on every discovery pass (bench, simulated site)
// instead of about three passes in four.
void SetMbiProbeEveryPass(bool every);
// Forgets the module state (tests, restart).
void ResetMbiPolling();
// The P-Bus exchanges the MBI pass uses; tests put a scripted unit in their place.
struct MbiLink {
  Message* (*exchange)(Message* message, bool reportErrors);
  Message* (*probe)(uint16_t port, uint8_t address, uint8_t type, uint8_t command, uint8_t data,
                    bool reportErrors, bool responseExpected);
};
void SetMbiLinkForTest(const MbiLink* link);  // null: the real link
// MBI passes since the unit last failed.
uint32_t MbiPasses();

// The steps of the MBI pass on their own (tests name them).
uint8_t NextDeviceType(uint8_t type);  // 1 -> 2, anything else -> 1
// Next identified device after the unit's device address; kAdvanceNone when none.
uint8_t AdvanceModBusAddress(uint8_t slot, ZulRaUnitTableDefinations* unit, uint8_t address);
// Next unidentified device after the discovery address; stops discovery on the wrap.
uint8_t AdvanceModBusDiscoveryAddress(uint8_t slot, ZulRaUnitTableDefinations* unit,
                                      uint8_t address);
// OR of the summaries of the MBI's devices.
uint8_t RollupDeviceStatus(uint8_t slot);
