// Console forms of object identifiers: "<length>-c1.c2.c3".
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/oid.h"

constexpr size_t kOidTextSize = 400;  // 32 components of up to 10 digits and a dot

// "%d-" with the length, then the components joined by '.' (at most 32).
void DisplayOid(const OID* oid);
// The components up to the first zero (at most 32).
void OIDDisplay(const uint16_t* components);
// The given number of components (at most 32).
void OIDdisplay(const uint16_t* components, int count);
void OIDIntDisplay(const uint32_t* components, int count);

// The texts behind them; each returns the text.
const char* FormatOid(char* text, size_t size, const OID& oid);
const char* FormatOidComponents(char* text, size_t size, const uint16_t* components, int count);
const char* FormatOidIntComponents(char* text, size_t size, const uint32_t* components, int count);
