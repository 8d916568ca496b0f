/*
 * Changes and reads eth0 network settings by running board programs and making interface queries
 * through the platform layer. The setters check every address, netmask or path text first, and on
 * a bad value they print it in printable form and return -1 without running anything. The ifconfig
 * and route runs go through RunNetworkProgram, which logs a -1 status with errno. The readers fill
 * caller buffers, and ipv4_eth0 also copies eth0's first address and netmask into the common
 * segment when it is attached. CheckLink and ReadEth0Carrier report link state; CheckLink may also
 * try to raise the interface.
 */
#include "common/system/network_commands.h"

#include <fcntl.h>
#include <net/if.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/platform/board.h"
#include "common/platform/site_root.h"
#include "common/records/common_records.h"
#include "common/util/address_text.h"

namespace {

// Size of the local arrays in Eth0Ipv4Addresses; a larger max is cut down to this.
constexpr int kMaxEth0Addresses = 8;

// Prints why a value was refused; the value itself only in printable form.
void Refuse(const char* function, const char* what, const char* value, const char* form) {
  // 72 bytes bounds what a refusal message shows of a long value.
  char shown[72];
  PrintableCopy(value, shown, sizeof shown);
  std::printf("%s refused: %s '%s' is not %s, nothing run\n\r", function, what, shown, form);
}

// A null pointer counts as empty, so callers may pass nullptr for any argument they do not set.
bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

int RunNetworkProgram(const char* const* argv, const char* label, const char* function) {
  const int status = platform::RunBoardProgram(argv);
  if (status == -1) HandleError(errno, "system()", label, function);
  return status;
}

int setEth0Ipv4(const char* address, const char* gateway, const char* netmask) {
  constexpr const char* kFunction = "setEth0Ipv4()";
  // An address is added when either the address or the netmask is given, and then both must pass
  // their checks.
  const bool addAddress = !Empty(address) || !Empty(netmask);
  if (addAddress && !IsIpv4Text(address)) {
    Refuse(kFunction, "address", address, "an IPv4 address");
    return -1;
  }
  if (addAddress && !IsIpv4NetmaskText(netmask)) {
    Refuse(kFunction, "netmask", netmask, "an IPv4 netmask");
    return -1;
  }
  if (!Empty(gateway) && !IsIpv4Text(gateway)) {
    Refuse(kFunction, "gateway", gateway, "an IPv4 address");
    return -1;
  }
  std::printf("%s START ip %s, gw %s, nm %s\n\r", kFunction, Empty(address) ? "" : address,
              Empty(gateway) ? "" : gateway, Empty(netmask) ? "" : netmask);
  int result = 0;
  if (addAddress) {
    const char* argv[] = {"ifconfig", kEth0, "add", address, "netmask", netmask, nullptr};
    result = RunNetworkProgram(argv, "ifconfig", kFunction);
    // A positive exit status is logged as a failure but does not stop the gateway step.
    if (result > 0) HandleError(-1, "System command", "ifconfig", kFunction);
  }
  if (!Empty(gateway)) {
    // Waits two seconds after any address step before adding the route; the returned status is
    // that of the last program run, so a gateway run replaces the ifconfig result.
    platform::SleepMs(2000);
    const char* argv[] = {"route", "-A", "inet", "add", "default", "gw", gateway, kEth0, nullptr};
    result = RunNetworkProgram(argv, "system command", kFunction);
  }
  std::printf("%s END   result %d\n\r", kFunction, result);
  return result;
}

int setEth0Ipv6(const char* address, const char* gateway) {
  constexpr const char* kFunction = "setEth0Ipv6()";
  if (!Empty(address) && !IsIpv6Text(address, true)) {
    Refuse(kFunction, "address", address, "an IPv6 address");
    return -1;
  }
  if (!Empty(gateway) && !IsIpv6Text(gateway, false)) {
    Refuse(kFunction, "gateway", gateway, "an IPv6 address");
    return -1;
  }
  std::printf("%s START ip %s, gw %s\n\r", kFunction, Empty(address) ? "" : address,
              Empty(gateway) ? "" : gateway);
  int result = 0;
  if (!Empty(address)) {
    // Only the address text is passed, with no netmask argument.
    const char* argv[] = {"ifconfig", kEth0, "add", address, nullptr};
    result = RunNetworkProgram(argv, "ifconfig", kFunction);
    if (result > 0) HandleError(-1, "System command", "ifconfig", kFunction);
  }
  if (!Empty(gateway)) {
    platform::SleepMs(2000);
    const char* argv[] = {"route", "-A", "inet6", "add", "default", "gw", gateway, kEth0, nullptr};
    result = RunNetworkProgram(argv, "system command", kFunction);
  }
  std::printf("%s END   result %d\n\r", kFunction, result);
  return result;
}

int Eth0Ipv4Addresses(char (*texts)[16], int max) {
  uint32_t addresses[kMaxEth0Addresses];
  uint32_t netmasks[kMaxEth0Addresses];
  // Clamping keeps count within the local arrays; texts must still have at least max rows of 16
  // bytes.
  if (max > kMaxEth0Addresses) max = kMaxEth0Addresses;
  const int count = platform::InterfaceIpv4Addresses(kEth0, addresses, netmasks, max);
  if (count < 0) {
    HandleError(errno, "getifaddrs()", kEth0, "Eth0Ipv4Addresses()");
    return -1;
  }
  // 16 bytes fit the longest dotted form, 15 characters plus the terminator.
  for (int i = 0; i < count; ++i) FormatIpv4(addresses[i], texts[i], sizeof texts[i]);
  return count;
}

int ipv4_eth0(char* text, size_t size) {
  constexpr const char* kFunction = "ipv4_eth0()";
  // Buffers under 16 bytes are refused before anything is cleared or queried.
  if (text == nullptr || size < 16) return -1;
  text[0] = '\0';
  uint32_t address = 0;
  uint32_t netmask = 0;
  // Only the first eth0 address and its netmask are asked for.
  const int count = platform::InterfaceIpv4Addresses(kEth0, &address, &netmask, 1);
  if (count < 0) {
    HandleError(errno, "getifaddrs()", kEth0, kFunction);
    return -1;
  }
  if (count == 0) return -1;
  FormatIpv4(address, text, size);
  char mask[16];
  FormatIpv4(netmask, mask, sizeof mask);
  std::printf("%s \tInterface : <%s>\n", kFunction, kEth0);
  std::printf("%s \t  Address : <%s>\n", kFunction, text);
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (SegmentAttached(cvm)) {
    std::snprintf(reinterpret_cast<char*>(cvm->ipv4NMString), sizeof(cvm->ipv4NMString), "%s",
                  mask);
    cvm->ipv4NM = netmask;
    cvm->ipv4IP = address;
  }
  return std::strlen(text) >= 8 ? 0 : -1;
}

int SetMac(const uint8_t bytes[6]) {
  char text[18];
  // The bytes are printed last to first; {0x01,0x02,0x03,0x04,0x05,0x06} becomes
  // "06:05:04:03:02:01".
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[5], bytes[4], bytes[3],
                bytes[2], bytes[1], bytes[0]);
  const char* argv[] = {"/home/admin/bin/configmac.sh", text, nullptr};
  const int status = RunNetworkProgram(argv, "configmac.sh", "SetMac()");
  if (status == 0) {
    std::printf("SetMac() MAC %s successfully written to system.\n", text);
  } else {
    std::printf("SetMac() MAC %s FAILED to write to system.\n", text);
  }
  return status;
}

int LinkZoneFile(const char* zoneFile) {
  constexpr const char* kFunction = "SetTimezone()";
  if (!IsZoneFileText(zoneFile)) {
    Refuse(kFunction, "timezoneFile", zoneFile, "an absolute zone file path");
    return -1;
  }
  // A failed removal is only logged; the new link is still attempted and its status returned.
  const char* remove[] = {"rm", "-rf", "/etc/localtime", nullptr};
  if (platform::RunBoardProgram(remove) == -1) {
    HandleError(errno, "system()", "Removing present timezone", kFunction);
  }
  const char* link[] = {"ln", "-s", zoneFile, "/etc/localtime", nullptr};
  const int status = platform::RunBoardProgram(link);
  if (status == -1) HandleError(errno, "system()", "Adding new timezone", kFunction);
  return status;
}

int CheckLink(const char* interface, const char* tag, const char* logOrigin) {
  int flags = 0;
  if (platform::InterfaceFlags(interface, &flags) != 0) {
    std::printf("%s IOctl failed. Errno = %d\n", tag, errno);
    return -1;
  }
  // Returns 1 only when the interface is both up and running; otherwise it tries to raise it and
  // returns 0 whether or not that worked.
  if ((flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0) return 1;
  if (platform::RaiseInterface(interface) != 0) {
    std::printf("%s IOctl failed. Errno = %d\n", tag, errno);
  }
  std::printf("%s Attempt to bring up %s\n", tag, interface);
  LogDebugf("%s,Attempt to bring up %s", logOrigin, interface);
  return 0;
}

int ReadEth0Carrier() {
  char path[512];
  // The path is resolved through platform::SitePath, and any failure to resolve, open or read one
  // byte gives -1.
  if (!platform::SitePath("/sys/class/net/eth0/carrier", path)) return -1;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char carrier = 0;
  const ssize_t got = read(fd, &carrier, 1);
  close(fd);
  if (got != 1) return -1;
  // Any byte other than '1' counts as no carrier.
  return carrier == '1' ? 1 : 0;
}
