// Object identifiers as the database stores them: a length and up to 32 16-bit components.
#pragma once

#include <initializer_list>

#include "common/db/layout.h"

constexpr int kMaxOidComponents = 32;

struct OID {
  uint16_t usOIDLength;                   // components in use
  uint16_t usOIDValue[kMaxOidComponents];  // unused components are 0
};
SITE_ASSERT_SIZE(OID, 66);

// Copies at most 32 components, zeroes the rest; an absent or empty source gives length 0.
void copyOIDfar(OID* destination, const OID* source);

// Builds an OID from a list of components (at most 32 are kept).
OID MakeOid(std::initializer_list<uint16_t> components);
