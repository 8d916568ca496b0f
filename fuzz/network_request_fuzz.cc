// The web interface's IPv4 request and the address checks on arbitrary input. The first
// 13 bytes are the request as it sits in shared memory (address, gateway and netmask in
// network order, the DHCP flag); the rest is a value as it might stand in a file. What
// passes must be in the one form the commands and system files may get: dotted texts
// that read back to the same address, nothing but the characters of their form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/util/address_text.h"
#include "config/network_config.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool OnlyOf(const char* text, const char* allowed) {
  for (const char* c = text; *c != '\0'; ++c) {
    if (std::strchr(allowed, *c) == nullptr) return false;
  }
  return true;
}

void CheckRequest(const uint8_t* data) {
  uint32_t address;
  uint32_t gateway;
  uint32_t netmask;
  std::memcpy(&address, data, 4);
  std::memcpy(&gateway, data + 4, 4);
  std::memcpy(&netmask, data + 8, 4);
  const int dhcp = static_cast<int8_t>(data[12]);
  Ipv4Request request;
  char reason[96];
  if (ParseIpv4Request(address, gateway, netmask, dhcp, &request, reason, sizeof reason) != 0) {
    Check(reason[0] != '\0' && std::strlen(reason) < sizeof reason);
    return;
  }
  Check(dhcp == 0 || dhcp == 1);
  uint32_t parsed = 0;
  Check(ParseIpv4Text(request.address, &parsed));
  Check(dhcp == 1 ? parsed == 0 : parsed == address);
  Check(ParseIpv4Text(request.gateway, &parsed));
  Check(dhcp == 1 ? parsed == 0 : parsed == gateway);
  Check(IsIpv4NetmaskText(request.netmask));
  Check(ParseIpv4Text(request.netmask, &parsed) && parsed == netmask);
  Check(std::strcmp(request.dhcp, dhcp == 1 ? "enable" : "disable") == 0);
}

void CheckText(const char* text) {
  uint32_t address = 0;
  if (ParseIpv4Text(text, &address)) {
    char again[16];
    FormatIpv4(address, again, sizeof again);
    Check(std::strcmp(again, text) == 0);  // one canonical form
    Check(std::strlen(text) <= kIpv4TextMax);
  }
  if (IsIpv4NetmaskText(text)) Check(Ipv4PrefixLength(address) >= 0);
  if (IsIpv6Text(text, true)) {
    Check(std::strlen(text) <= kIpv6TextMax);
    Check(OnlyOf(text, "0123456789abcdefABCDEF:./"));
  }
  if (IsIpv6Text(text, false)) Check(std::strchr(text, '/') == nullptr);
  if (IsZoneFileText(text)) {
    Check(text[0] == '/' && std::strlen(text) <= kZoneFileMax);
    Check(OnlyOf(text, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/_-+."));
    Check(std::strstr(text, "/../") == nullptr && std::strstr(text, "//") == nullptr);
  }
  char shown[24];
  PrintableCopy(text, shown, sizeof shown);
  Check(std::strlen(shown) < sizeof shown);
  for (const char* c = shown; *c != '\0'; ++c) Check(*c >= 0x20 && *c < 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  CheckRequest(data);
  char text[160];
  const size_t length = size - 13 < sizeof text - 1 ? size - 13 : sizeof text - 1;
  std::memcpy(text, data + 13, length);
  text[length] = '\0';
  CheckText(text);
  return 0;
}
