/*
 * Builds and copies fixed-size OIDs, never keeping more than kMaxOidComponents components;
 * copyOIDfar also zeroes every component past the copied length.
 */
#include "common/db/oid.h"

#include <cstring>

void copyOIDfar(OID* destination, const OID* source) {
  if (destination == nullptr) return;
  // A null or empty source only sets the length to 0, so the destination's old components are left
  // in place.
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

OID MakeOid(std::initializer_list<uint16_t> components) {
  OID oid{};
  for (uint16_t c : components) {
    // Components after the 32nd are dropped without any report.
    if (oid.usOIDLength == kMaxOidComponents) break;
    oid.usOIDValue[oid.usOIDLength++] = c;
  }
  return oid;
}
