/*
 * Checks and formats network text by hand. TakeNumber reads one bounded decimal field, which
 * ParseIpv4Text uses for octets and IsIpv6Text for the prefix. The netmask check combines
 * ParseIpv4Text with Ipv4PrefixLength. IPv6 text is filtered by character before inet_pton sees
 * it, and PrintableCopy makes a printable, truncated copy.
 */
#include "common/util/address_text.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A decimal number of 1 to 3 digits without a leading zero at text[*at]; advances.
bool TakeNumber(const char* text, size_t* at, unsigned limit, unsigned* value) {
  size_t start = *at;
  unsigned n = 0;
  while (IsDigit(text[*at]) && *at - start < 3) n = n * 10 + static_cast<unsigned>(text[(*at)++] - '0');
  const size_t digits = *at - start;
  if (digits == 0 || IsDigit(text[*at])) return false;
  // Rejects "01" or "00" but keeps a lone "0".
  if (digits > 1 && text[start] == '0') return false;
  if (n > limit) return false;
  *value = n;
  return true;
}

}  // namespace

bool ParseIpv4Text(const char* text, uint32_t* address) {
  if (text == nullptr) return false;
  size_t at = 0;
  uint32_t hostOrder = 0;
  for (int octet = 0; octet < 4; ++octet) {
    // Each octet after the first must follow a dot, so "1..3.4" fails when TakeNumber then finds
    // no digit.
    if (octet > 0 && text[at++] != '.') return false;
    unsigned value = 0;
    if (!TakeNumber(text, &at, 255, &value)) return false;
    hostOrder = (hostOrder << 8) | value;
  }
  // Refuses anything after the fourth octet: a space, a newline or a fifth octet.
  if (text[at] != '\0') return false;
  if (address != nullptr) *address = htonl(hostOrder);
  return true;
}

int Ipv4PrefixLength(uint32_t netmask) {
  const uint32_t mask = ntohl(netmask);
  const uint32_t inverted = ~mask;
  // Contiguous ones from the top: the zeros below them form 2^k - 1.
  if ((inverted & (inverted + 1)) != 0) return -1;
  int ones = 0;
  // The loop also ends when bit shifts out, so 0xFFFFFFFF counts 32.
  for (uint32_t bit = 0x80000000u; bit != 0 && (mask & bit) != 0; bit >>= 1) ++ones;
  return ones;
}

bool IsIpv4NetmaskText(const char* text) {
  uint32_t mask = 0;
  return ParseIpv4Text(text, &mask) && Ipv4PrefixLength(mask) >= 0;
}

bool IsIpv6Text(const char* text, bool allowPrefix) {
  if (text == nullptr) return false;
  // Looks at most one byte past the limit, which is enough to tell an overlong value.
  const size_t length = strnlen(text, kIpv6TextMax + 1);
  if (length == 0 || length > kIpv6TextMax) return false;
  size_t addressLength = length;
  const char* slash = static_cast<const char*>(std::memchr(text, '/', length));
  if (slash != nullptr) {
    if (!allowPrefix) return false;
    addressLength = static_cast<size_t>(slash - text);
    // The prefix must be one to three digits, at most 128, with no leading zero, and must end the
    // text, so "/064" or a second "/" fails.
    size_t at = static_cast<size_t>(slash - text) + 1;
    unsigned prefix = 0;
    if (!TakeNumber(text, &at, 128, &prefix) || text[at] != '\0') return false;
  }
  char address[INET6_ADDRSTRLEN + 1];
  // Also refuses an empty address before the slash, as in "/64".
  if (addressLength == 0 || addressLength >= sizeof(address)) return false;
  for (size_t i = 0; i < addressLength; ++i) {
    // Only hex digits, ':' and '.' pass, so a "%eth0" zone or shell characters never reach
    // inet_pton.
    if (!IsHexDigit(text[i]) && text[i] != ':' && text[i] != '.') return false;
  }
  std::memcpy(address, text, addressLength);
  address[addressLength] = '\0';
  in6_addr parsed;
  return inet_pton(AF_INET6, address, &parsed) == 1;
}

bool IsZoneFileText(const char* text) {
  if (text == nullptr || text[0] != '/') return false;
  const size_t length = strnlen(text, kZoneFileMax + 1);
  if (length > kZoneFileMax) return false;
  size_t componentStart = 1;
  // Runs to i == length so the terminator closes the last component; a trailing '/', or the text
  // "/" alone, leaves an empty component.
  for (size_t i = 1; i <= length; ++i) {
    const char c = text[i];
    if (c == '/' || c == '\0') {
      const size_t componentLength = i - componentStart;
      const char* component = text + componentStart;
      if (componentLength == 0) return false;
      if (component[0] == '-') return false;
      if (componentLength == 1 && component[0] == '.') return false;
      if (componentLength == 2 && component[0] == '.' && component[1] == '.') return false;
      componentStart = i + 1;
      continue;
    }
    const bool allowed = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         c == '_' || c == '-' || c == '+' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

void FormatIpv4(uint32_t address, char* text, size_t size) {
  const uint32_t host = ntohl(address);
  std::snprintf(text, size, "%u.%u.%u.%u", (host >> 24) & 0xFF, (host >> 16) & 0xFF,
                (host >> 8) & 0xFF, host & 0xFF);
}

void PrintableCopy(const char* value, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  out[0] = '\0';
  if (value == nullptr) return;
  size_t used = 0;
  size_t at = 0;
  for (; value[at] != '\0' && used + 1 < size; ++at) {
    const unsigned char c = static_cast<unsigned char>(value[at]);
    out[used++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  out[used] = '\0';
  // After truncation the three characters before the terminator become "...": with size 16 the
  // copy keeps 12 characters. A value of exactly size - 1 characters is not marked.
  if (value[at] != '\0' && size > 4) std::memcpy(out + size - 4, "...", 4);
}
