/*
 * Renders object identifiers as dotted decimal text in caller buffers and prints them to stdout
 * without a line ending. Join appends each component with snprintf and keeps count of the bytes
 * used. Bounded limits every count to 0..kMaxOidComponents, so a corrupt length of 500 reads as
 * the maximum. FormatOid puts the bounded length and a dash in front, and the Display functions
 * format into a kOidTextSize stack buffer before printing it.
 */
#include "common/util/oid_display.h"

#include <cstdio>

namespace {

int Bounded(int count) {
  if (count < 0) return 0;
  return count > kMaxOidComponents ? kMaxOidComponents : count;
}

template <typename Component>
const char* Join(char* text, size_t size, const Component* components, int count) {
  if (text == nullptr || size == 0) return text;
  // An empty component list leaves an empty text.
  text[0] = '\0';
  size_t used = 0;
  // Once snprintf truncates, `written` exceeds the room left, so `used` reaches `size` and the
  // loop stops before `size - used` could wrap; the text stays terminated.
  for (int i = 0; i < Bounded(count) && used < size; ++i) {
    const int written = std::snprintf(text + used, size - used, i == 0 ? "%lu" : ".%lu",
                                      static_cast<unsigned long>(components[i]));
    if (written < 0) break;
    used += static_cast<size_t>(written);
  }
  return text;
}

}  // namespace

const char* FormatOidComponents(char* text, size_t size, const uint16_t* components, int count) {
  return Join(text, size, components, count);
}

const char* FormatOidIntComponents(char* text, size_t size, const uint32_t* components,
                                   int count) {
  return Join(text, size, components, count);
}

const char* FormatOid(char* text, size_t size, const OID& oid) {
  if (text == nullptr || size == 0) return text;
  const int length = Bounded(oid.usOIDLength);
  const int prefix = std::snprintf(text, size, "%d-", length);
  // When the prefix alone fills the buffer, no components are written.
  if (prefix > 0 && static_cast<size_t>(prefix) < size) {
    Join(text + prefix, size - static_cast<size_t>(prefix), oid.usOIDValue, length);
  }
  return text;
}

void DisplayOid(const OID* oid) {
  if (oid == nullptr) {
    std::printf("DisplayOid() ERROR - Bad Pointer");
    return;
  }
  char text[kOidTextSize];
  std::printf("%s", FormatOid(text, sizeof text, *oid));
}

void OIDDisplay(const uint16_t* components) {
  if (components == nullptr) {
    std::printf("OIDDisplay() ERROR - Bad Pointer");
    return;
  }
  // Counting stops at the first zero, so {1, 3, 6, 0, 9} prints as "1.3.6".
  int count = 0;
  while (count < kMaxOidComponents && components[count] != 0) ++count;
  char text[kOidTextSize];
  std::printf("%s", FormatOidComponents(text, sizeof text, components, count));
}

void OIDdisplay(const uint16_t* components, int count) {
  if (components == nullptr) {
    std::printf("OIDDisplay() ERROR - Bad Pointer");
    return;
  }
  char text[kOidTextSize];
  std::printf("%s", FormatOidComponents(text, sizeof text, components, count));
}

void OIDIntDisplay(const uint32_t* components, int count) {
  if (components == nullptr) {
    std::printf("OIDDisplay() ERROR - Bad Pointer");
    return;
  }
  char text[kOidTextSize];
  std::printf("%s", FormatOidIntComponents(text, sizeof text, components, count));
}
