/*
 * Brings eth0 up from the settings in the common volatile record and keeps checking it. The IPv6
 * and IPv4 bring-up copy the record's text fields into terminated local buffers. They then start a
 * DHCP client, set a static address, or, for the factory address, set it and run a DHCP server.
 * Outside programs go through Run. Later loop calls check the address and link, apply the time
 * zone and IPv4 changes, and rewrite files. A failure that needs a reboot only sets
 * uiControllerResetRequired to the reset code.
 */
#include "main/network_startup.h"

#include <cstdio>
#include <cstring>

#include "common/db/shared_memory.h"
#include "common/db/volatile_memory.h"
#include "common/log/handle_error.h"
#include "common/platform/board.h"
#include "common/records/common_records.h"
#include "common/system/gateway.h"
#include "common/system/network_commands.h"
#include "config/network_config.h"
#include "main/board_set_up.h"

namespace {

constexpr const char* kTag = "dranel.main()";
// One-second waits for a cable on the factory address, so a reset is requested after at most 120 s
// without carrier.
constexpr int kCarrierWaits = 120;
constexpr int kGoodAddressChecks = 5;

// Counts good address comparisons for the whole life of the process; once it reaches
// kGoodAddressChecks, CheckEth0Address returns at once.
int g_goodAddressChecks = 0;

// A text field of the common record, which other processes write too, as a terminated
// copy; whatever it holds is checked again before use.
template <typename Char, size_t N>
void CopyField(const Char (&field)[N], char (&out)[N + 1]) {
  // The extra byte at out[N] guarantees a terminator even when the field fills all N bytes.
  std::memcpy(out, field, N);
  out[N] = '\0';
}

void Run(std::initializer_list<const char*> words, const char* label) {
  const char* argv[8] = {};
  size_t i = 0;
  for (const char* word : words) {
    // One slot is always left null to end the list, so at most seven words are passed; any beyond
    // that are dropped without notice.
    if (i + 1 < sizeof(argv) / sizeof(argv[0])) argv[i++] = word;
  }
  RunNetworkProgram(argv, label, kTag);
}

void StopUdhcpc() {
  Run({"start-stop-daemon", "-K", "--name", "udhcpc"}, "Stop udhcpc");
  // The 2 s pause follows every stop, so a caller that stops and then reconfigures waits at least
  // that long.
  platform::SleepMs(2000);
}

bool Unset(const char* address) {
  return address[0] == '\0' || std::strcmp(address, "0.0.0.0") == 0;
}

void ReadAddressFromEth0(CommonVolatileMemory* cvm) {
  int attempt = 1;
  // Up to ten tries a second apart. An address already in the record is kept; otherwise eth0's is
  // written into it. attempt reaches 11 only when all ten failed, which records an error.
  for (; attempt <= 10; ++attempt) {
    char address[sizeof(cvm->ipv4String) + 1];
    CopyField(cvm->ipv4String, address);
    if (!Unset(address)) break;
    char found[16];
    if (ipv4_eth0(found, sizeof found) == 0) {
      // snprintf truncates to the field's size and terminates inside it.
      std::snprintf(reinterpret_cast<char*>(cvm->ipv4String), sizeof(cvm->ipv4String), "%s", found);
      break;
    }
    platform::SleepMs(1000);
  }
  if (attempt > 10) HandleError(-1, "Get IPv4", "eth0", kTag);
  std::printf("%s IPv4 Address '%.20s', try %d\n\r", kTag, cvm->ipv4String, attempt);
}

void ReadGatewayOfDhcp(CommonVolatileMemory* cvm) {
  int attempt = 1;
  for (; attempt <= 11; ++attempt) {
    char gateway[16];
    if (get_gatewayip(gateway, sizeof gateway) == 1 && std::strcmp(gateway, "0.0.0.0") != 0) {
      std::snprintf(reinterpret_cast<char*>(cvm->ipv4GWString), sizeof(cvm->ipv4GWString), "%s",
                    gateway);
      break;
    }
    platform::SleepMs(1000);
  }
  std::printf("%s IPv4 Gateway '%.20s', try %d\n\r", kTag, cvm->ipv4GWString, attempt);
}

// The factory address serves a laptop plugged in directly: wait for its cable, then
// lease it an address.
void StartDhcpServer(CommonVolatileMemory* cvm, const char* address, const char* netmask) {
  SetUsbLed(2);
  SetPbusLed(2);
  SetAlarmLed(1);
  // An empty gateway gives no default route.
  setEth0Ipv4(address, "", netmask);
  std::printf("%s The Controller has the default static IPv4 address '%s'\n\r", kTag, address);
  std::printf("\n\r%s Starting the DHCP Server\n\r", kTag);
  // Creates the lease file before dhcpd is given it with -lf.
  Run({"touch", "/home/admin/data/dhcpd.leases"}, "touch");
  int carrier = 0;
  for (int wait = 0; wait < kCarrierWaits; ++wait) {
    carrier = ReadEth0Carrier();
    if (carrier != 0) break;  // up, or the file cannot be read: no use waiting
    platform::SleepMs(1000);
  }
  // After 120 s without carrier a reset is requested, yet dhcpd is still started below.
  if (carrier == 0) cvm->uiControllerResetRequired = kControllerResetCode;
  Run({"dhcpd", "-4", "-cf", "/home/admin/conf/dhcpd.conf", "-lf", "/home/admin/data/dhcpd.leases"},
      "Start dhcpd");
  platform::SleepMs(3000);
}

}  // namespace

void ApplyMacAddress(const uint8_t* address) {
  // A null pointer leaves the MAC address as it is.
  if (address != nullptr) SetMac(address);
}

void BringUpIpv6() {
  CommonVolatileMemory* cvm = Cvm();
  GetIPv6();
  char address[sizeof(cvm->cIPv6String) + 1];
  char gateway[sizeof(cvm->cIPv6GatewayString) + 1];
  CopyField(cvm->cIPv6String, address);
  CopyField(cvm->cIPv6GatewayString, gateway);
  setEth0Ipv6(address, gateway);
  // Any nonzero value starts dhcpcd for IPv6; zero stops udhcpc and the IPv6 client instead.
  if (cvm->cIPv6DHCP != 0) {
    Run({"dhcpcd", "-6", "--logfile", "/home/admin/log/dhcpcd/dhcpcd6.log"}, "Start dhcpcd6");
    platform::SleepMs(5000);
  } else {
    StopUdhcpc();
    Run({"dhcpcd6", "-x"}, "Stop dhcpcd6");
  }
}

void BringUpIpv4() {
  CommonVolatileMemory* cvm = Cvm();
  GetIPv4();
  char primary[sizeof(cvm->ipv4PriDNSString) + 1];
  char secondary[sizeof(cvm->ipv4SecDNSString) + 1];
  CopyField(cvm->ipv4PriDNSString, primary);
  CopyField(cvm->ipv4SecDNSString, secondary);
  UpdateResolveConf(primary, secondary);

  char address[sizeof(cvm->ipv4String) + 1];
  char gateway[sizeof(cvm->ipv4GWString) + 1];
  char netmask[sizeof(cvm->ipv4NMString) + 1];
  CopyField(cvm->ipv4String, address);
  CopyField(cvm->ipv4GWString, gateway);
  CopyField(cvm->ipv4NMString, netmask);
  // Only the exact value 1 selects DHCP. The address is set without a gateway, then dhcpcd gets 5
  // s before the leased address and gateway are read back into the record.
  if (cvm->ipv4DHCP == 1) {
    setEth0Ipv4(address, "", netmask);
    Run({"dhcpcd", "-4", "--logfile", "/home/admin/log/dhcpcd/dhcpcd.log"}, "Start dhcpcd");
    platform::SleepMs(5000);
    ReadAddressFromEth0(cvm);
    ReadGatewayOfDhcp(cvm);
  } else if (std::strcmp(address, kFactoryIpv4Address) != 0) {
    std::printf("%s The Controller has a static IPv4 address '%s'\n\r", kTag, address);
    // With IPv6 DHCP on, the DHCP clients are left running.
    if (cvm->cIPv6DHCP == 0) {
      StopUdhcpc();
      Run({"dhcpcd", "-x"}, "Stop dhcpcd");
    }
    platform::SleepMs(2000);
    // 0.0.0.0 is how the web interface says "no gateway": no default route then.
    setEth0Ipv4(address, std::strcmp(gateway, "0.0.0.0") == 0 ? "" : gateway, netmask);
  } else {
    StartDhcpServer(cvm, address, netmask);
  }
}

void CheckEth0Address() {
  constexpr const char* kFunction = "GetEth0IPv4Address()";
  CommonVolatileMemory* cvm = Cvm();
  const CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  if (g_goodAddressChecks >= kGoodAddressChecks || nvm->ucDisableEthReset == 1) return;
  char addresses[8][16];
  const int count = Eth0Ipv4Addresses(addresses, 8);
  // A negative count means the addresses could not be read, and nothing is judged.
  if (count < 0) return;
  char expected[sizeof(cvm->ipv4String) + 1];
  CopyField(cvm->ipv4String, expected);
  const bool enabled = cvm->ucIpv4Enabled == 1;
  // A missing address requests a reset only while IPv4 is enabled.
  if (count == 0) {
    if (!enabled) return;
    std::printf("%s ipv4 address not found, reboot required\n\r", kTag);
    HandleError(-1, "IPv4 not found for eth0", " ", kFunction);
    cvm->uiControllerResetRequired = kControllerResetCode;
    return;
  }
  // Each address is judged on its own. With several addresses, one pass can both request a reset
  // and add good checks. With IPv4 disabled, every address counts as good.
  for (int i = 0; i < count; ++i) {
    std::printf("%s eth0 IPv4 addr '%s', IPv4Str '%s'\n\r", kTag, addresses[i], expected);
    if (enabled && std::strcmp(addresses[i], expected) != 0) {
      std::printf("%s ipv4 address mismatch, reboot required\n\r", kTag);
      HandleError(-1, "IPv4 mismatch on eth0", addresses[i], kFunction);
      cvm->uiControllerResetRequired = kControllerResetCode;
    } else {
      ++g_goodAddressChecks;
      std::printf("%s ipv4 address OK or disabled, good %d\n\r", kTag, g_goodAddressChecks);
    }
  }
}

void CheckEth0Link() { CheckLink(kEth0, kTag, "dranel.main"); }

void ApplyTimezone() { SetTimezone(); }

void ApplyPendingIpv4Changes() { ProcessIPv4Changes(); }

// Runs the same reads as BringUpIpv4 but only rewrites files: no address is set and no DHCP
// command is run here.
void RewriteResolverAndInterfaces() {
  CommonVolatileMemory* cvm = Cvm();
  GetIPv4();
  char primary[sizeof(cvm->ipv4PriDNSString) + 1];
  char secondary[sizeof(cvm->ipv4SecDNSString) + 1];
  char address[sizeof(cvm->ipv4String) + 1];
  char gateway[sizeof(cvm->ipv4GWString) + 1];
  char netmask[sizeof(cvm->ipv4NMString) + 1];
  CopyField(cvm->ipv4PriDNSString, primary);
  CopyField(cvm->ipv4SecDNSString, secondary);
  CopyField(cvm->ipv4String, address);
  CopyField(cvm->ipv4GWString, gateway);
  CopyField(cvm->ipv4NMString, netmask);
  UpdateResolveConf(primary, secondary);
  // Any ipv4DHCP value other than 1 is passed as 0.
  UpdateInterfacesFile(address, gateway, netmask, cvm->ipv4DHCP == 1 ? 1 : 0);
}
