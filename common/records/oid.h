// Object identifiers as the database stores them: a length and up to 32 16-bit components.
#pragma once

#include <cstring>
#include <initializer_list>

#include "common/records/layout.h"

constexpr int kMaxOidComponents = 32;

struct OID {
  uint16_t usOIDLength;                   // components in use
  uint16_t usOIDValue[kMaxOidComponents];  // unused components are 0
};
SITE_ASSERT_SIZE(OID, 66);

// Copies at most 32 components, zeroes the rest; an absent or empty source gives length 0.
inline void copyOIDfar(OID* destination, const OID* source) {
  if (destination == nullptr) return;
  if (source == nullptr || source->usOIDLength == 0) {
    destination->usOIDLength = 0;
    return;
  }
  uint16_t length = source->usOIDLength;
  if (length > kMaxOidComponents) length = kMaxOidComponents;
  std::memcpy(destination->usOIDValue, source->usOIDValue, length * sizeof(uint16_t));
  for (int i = length; i < kMaxOidComponents; ++i) destination->usOIDValue[i] = 0;
  destination->usOIDLength = length;
}

// Builds an OID from a list of components (at most 32 are kept).
inline OID MakeOid(std::initializer_list<uint16_t> components) {
  OID made{};
  for (uint16_t c : components) {
    if (made.usOIDLength == kMaxOidComponents) break;
    made.usOIDValue[made.usOIDLength++] = c;
  }
  return made;
}
