/*
 * Moves network and timezone settings between configuration files and the common volatile memory
 * record. GetIPv4 and GetIPv6 copy checked values from their files into the record; SetIPv4,
 * UpdateResolveConf and UpdateInterfacesFile check their inputs first and then change the IPv4,
 * resolver and interfaces files; SetTimezone links the zone file its file names.
 * ProcessIPv4Changes takes a web request from the record, checks it with ParseIpv4Request and
 * writes it through SetIPv4. Every function loads its file into the one static g_list, which holds
 * only the last file loaded, and a value that fails its check is reported by RefuseValue while the
 * old setting stays.
 */
#include "config/network_config.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/records/common_records.h"
#include "common/system/network_commands.h"
#include "common/util/address_text.h"
#include "common/db/volatile_memory.h"
#include "config/config_file.h"

namespace {

// One list at a time, as the shared buffers allow; too large for the stack.
ConfigParamList g_list;
// A web request waiting for another writer of ipv4.conf has been reported.
bool g_waitShown = false;

// Reports a refused value with its source and keeps the old setting.
void RefuseValue(const char* function, const char* file, const char* key, const char* value,
                 const char* form) {
  // The value passes through PrintableCopy into 48 bytes before printing; the log record names
  // file, key and expected form but not the value.
  char shown[48];
  PrintableCopy(value, shown, sizeof shown);
  std::printf("%s %s %s '%s' refused: not %s, the old setting is kept\n\r", function, file, key,
              shown, form);
  LogErrorf("System,%s %s refused: not %s", file, key, form);
}

// Two overloads serve the record's uint8_t and char text fields; snprintf cuts the text to N - 1
// characters and always terminates it.
template <size_t N>
void StoreText(uint8_t (&field)[N], const char* text) {
  std::snprintf(reinterpret_cast<char*>(field), N, "%s", text);
}
template <size_t N>
void StoreText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

bool LoadList(const char* file, const char* backup) {
  // True only when both InitConfigFile and DeconstructConfigFile return 0.
  if (InitConfigFile(&g_list, file, backup, ftConfig) != 0) return false;
  return DeconstructConfigFile(&g_list, 0) == 0;
}

// The first value of a key, or null when the key is missing or has none.
const char* FirstValue(const char* key) {
  const int row = FindKeyInConfigList(&g_list, key);
  return row < 0 ? nullptr : GetStringValueFromConfigList(&g_list, row, 0);
}

bool IsNameServerText(const char* text) { return IsIpv4Text(text) || IsIpv6Text(text, false); }

// Takes key's value into the field when it passes `valid`; counts a refusal.
template <typename Field>
void TakeValue(const char* function, const char* file, const char* key, bool (*valid)(const char*),
               const char* form, Field& field, int* refused) {
  // A missing key, or one without value, leaves the field as it was and is not counted.
  const char* value = FirstValue(key);
  if (value == nullptr) return;
  // A refused value is reported and counted, and the field keeps its previous text.
  if (!valid(value)) {
    RefuseValue(function, file, key, value, form);
    ++*refused;
    return;
  }
  StoreText(field, value);
}

bool IsIpv6WithPrefix(const char* text) { return IsIpv6Text(text, true); }
bool IsIpv6Plain(const char* text) { return IsIpv6Text(text, false); }

int Enabled(const char* key) {
  const int row = FindKeyInConfigList(&g_list, key);
  // A missing key counts as disabled.
  return row < 0 ? 0 : GetEnabledFromConfigList(&g_list, row, 0);
}

// Sets value 0 of the key (added when missing). 0 or -1.
int SetKey(const char* key, const char* text) {
  int row = FindKeyInConfigList(&g_list, key);
  // A missing key is appended first; a failed append gives -1.
  if (row < 0) row = AddConfigKey(&g_list, key);
  return row < 0 ? -1 : SetConfigValue(&g_list, row, 0, text);
}

// Changes the first value of the first occurrence of the key when it differs; a
// missing key is not added.
void ChangeFirstValue(const char* key, const char* text) {
  // A null or empty text leaves the key as it is, so a caller can pass "" for a value it does not
  // change.
  if (text == nullptr || text[0] == '\0') return;
  const int row = FindKeyInConfigList(&g_list, key);
  if (row >= 0) ChangeConfigValueIfDifferent(&g_list, row, 0, text);
}

// Rewrites the list when something changed: 1 rewritten, 0 unchanged, -1.
int RewriteIfChanged() {
  // Nothing is written unless the list recorded a change.
  if (g_list.cChangesMade == 0) return 0;
  return ReconstructConfigFile(&g_list) == 0 ? 1 : -1;
}

bool IsHostOf(uint32_t hostOrder, int prefix) {
  const uint8_t first = static_cast<uint8_t>(hostOrder >> 24);
  // Network 0, loopback 127 and everything from 224 up hold no host addresses here.
  if (first == 0 || first == 127 || first >= 224) return false;
  if (prefix > 30) return true;  // point-to-point and single-host nets have no broadcast
  // prefix is at most 30 at this point, so the shift stays below 32; /24 gives hostBits 0xFF.
  const uint32_t hostBits = prefix == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> prefix);
  const uint32_t host = hostOrder & hostBits;
  return host != 0 && host != hostBits;
}

}  // namespace

int GetIPv4() {
  constexpr const char* kFunction = "GetIPv4()";
  CommonVolatileMemory* cvm = Cvm();
  // -1 without a record or a loaded ipv4.conf; otherwise the count of refused values.
  if (cvm == nullptr || !LoadList(kIpv4ConfFile, kIpv4ConfBackup)) return -1;
  int refused = 0;
  TakeValue(kFunction, kIpv4ConfFile, "ipv4Address", IsIpv4Text, "an IPv4 address", cvm->ipv4String,
            &refused);
  TakeValue(kFunction, kIpv4ConfFile, "ipv4Gateway", IsIpv4Text, "an IPv4 address",
            cvm->ipv4GWString, &refused);
  TakeValue(kFunction, kIpv4ConfFile, "ipv4Netmask", IsIpv4NetmaskText, "an IPv4 netmask",
            cvm->ipv4NMString, &refused);
  // dhcpClient is copied into newIpv4DHCP as well, so the pending web value starts equal to the
  // file's.
  cvm->ipv4DHCP = static_cast<char>(Enabled("dhcpClient"));
  cvm->newIpv4DHCP = cvm->ipv4DHCP;
  TakeValue(kFunction, kIpv4ConfFile, "PrimaryDNS", IsNameServerText, "an IP address",
            cvm->ipv4PriDNSString, &refused);
  TakeValue(kFunction, kIpv4ConfFile, "SecondaryDNS", IsNameServerText, "an IP address",
            cvm->ipv4SecDNSString, &refused);
  // %.20s bounds each printed field to 20 characters.
  std::printf("%s IPv4 %.20s, GW %.20s, NM %.20s\n\r", kFunction, cvm->ipv4String,
              cvm->ipv4GWString, cvm->ipv4NMString);
  std::printf("%s dhcp %d\n\r", kFunction, cvm->ipv4DHCP);
  std::printf("%s PrimaryDNS %.20s, SecondaryDNS %.20s\n\r", kFunction, cvm->ipv4PriDNSString,
              cvm->ipv4SecDNSString);
  return refused;
}

int GetIPv6() {
  constexpr const char* kFunction = "GetIPv6()";
  CommonVolatileMemory* cvm = Cvm();
  if (cvm == nullptr || !LoadList(kIpv6ConfFile, kIpv6ConfBackup)) return -1;
  int refused = 0;
  // ipv6Address must carry a prefix; ipv6Gateway must not.
  TakeValue(kFunction, kIpv6ConfFile, "ipv6Address", IsIpv6WithPrefix, "an IPv6 address",
            cvm->cIPv6String, &refused);
  TakeValue(kFunction, kIpv6ConfFile, "ipv6Gateway", IsIpv6Plain, "an IPv6 address",
            cvm->cIPv6GatewayString, &refused);
  cvm->cIPv6DHCP = static_cast<char>(Enabled("ipv6DhcpClient"));
  std::printf("%s IPv6 %.64s\n\r%s GW   %.64s\n\r", kFunction, cvm->cIPv6String, kFunction,
              cvm->cIPv6GatewayString);
  std::printf("%s dhcp %d\n\r", kFunction, cvm->cIPv6DHCP);
  return refused;
}

int SetIPv4(const char* address, const char* gateway, const char* netmask, const char* dhcp) {
  constexpr const char* kFunction = "SetIPv4()";
  const struct {
    const char* key;
    const char* value;
    bool valid;
    const char* form;
  } values[] = {
      {"ipv4Address", address, IsIpv4Text(address), "an IPv4 address"},
      {"ipv4Gateway", gateway, IsIpv4Text(gateway), "an IPv4 address"},
      {"ipv4Netmask", netmask, IsIpv4NetmaskText(netmask), "an IPv4 netmask"},
      {"dhcpClient", dhcp,
       dhcp != nullptr && (std::strcmp(dhcp, "enable") == 0 || std::strcmp(dhcp, "disable") == 0),
       "enable or disable"},
  };
  // All four values are checked before the file is loaded, so one bad value refuses the whole
  // change and nothing is written; dhcp must be exactly "enable" or "disable", and a null dhcp is
  // refused.
  for (const auto& v : values) {
    if (!v.valid) {
      RefuseValue(kFunction, kIpv4ConfFile, v.key, v.value, v.form);
      return -1;
    }
  }
  if (!LoadList(kIpv4ConfFile, kIpv4ConfBackup)) return -1;
  for (const auto& v : values) {
    // Missing keys are added; a failing set returns -1 before anything is rewritten.
    if (SetKey(v.key, v.value) != 0) return -1;
  }
  const int written = ReconstructConfigFile(&g_list);
  // kConfigBusy is passed through for ProcessIPv4Changes, which keeps the request for a later
  // pass; other failures become -1.
  return written == 0 || written == kConfigBusy ? written : -1;
}

int ParseIpv4Request(uint32_t address, uint32_t gateway, uint32_t netmask, int dhcpFlag,
                     Ipv4Request* request, char* reason, size_t reasonSize) {
  // Formats the network-order value into the why text, which holds one %s, and returns -1, so each
  // refusal is one statement.
  auto refuse = [&](const char* why, uint32_t value) {
    char text[16];
    FormatIpv4(value, text, sizeof text);
    std::snprintf(reason, reasonSize, why, text);
    return -1;
  };
  if (request == nullptr || reason == nullptr || reasonSize == 0) return -1;
  reason[0] = '\0';
  if (dhcpFlag != 0 && dhcpFlag != 1) {
    std::snprintf(reason, reasonSize, "DHCP flag %d is neither 0 nor 1", dhcpFlag);
    return -1;
  }
  // A negative prefix is taken as a mask whose one bits are not contiguous.
  const int prefix = Ipv4PrefixLength(netmask);
  if (prefix < 0) return refuse("netmask %s is not contiguous", netmask);
  // The netmask is kept even for DHCP, where address and gateway become 0.0.0.0.
  FormatIpv4(netmask, request->netmask, sizeof request->netmask);
  if (dhcpFlag == 1) {
    std::snprintf(request->address, sizeof request->address, "0.0.0.0");
    std::snprintf(request->gateway, sizeof request->gateway, "0.0.0.0");
    request->dhcp = "enable";
    return 0;
  }
  if (prefix == 0) return refuse("netmask %s leaves no network", netmask);
  // The inputs are in network byte order; IsHostOf and the subnet test work in host order.
  const uint32_t host = ntohl(address);
  if (!IsHostOf(host, prefix)) return refuse("address %s is not a host address", address);
  const uint32_t router = ntohl(gateway);
  if (router != 0) {
    const uint32_t mask = ntohl(netmask);
    if (!IsHostOf(router, prefix) || router == host || (router & mask) != (host & mask)) {
      return refuse("gateway %s is not another host of the address's subnet", gateway);
    }
  }
  FormatIpv4(address, request->address, sizeof request->address);
  FormatIpv4(gateway, request->gateway, sizeof request->gateway);
  request->dhcp = "disable";
  return 0;
}

int ProcessIPv4Changes() {
  constexpr const char* kFunction = "ProcessIPv4Changes()";
  CommonVolatileMemory* cvm = Cvm();
  // Runs only while the record marks a request as requested; any other value returns 0 at once.
  if (cvm == nullptr || cvm->updateIpv4 != kUpdateIpv4Requested) return 0;
  Ipv4Request request;
  char reason[96];
  if (ParseIpv4Request(cvm->newIpv4IP, cvm->newIpv4GW, cvm->newIpv4NM, cvm->newIpv4DHCP, &request,
                       reason, sizeof reason) != 0) {
    // Withdrawn, or it would be refused and reported again on every pass.
    cvm->updateIpv4 = 0;
    std::printf("%s web IPv4 request (shared memory) refused: %s; the old settings are kept\n\r",
                kFunction, reason);
    LogError("System,Error processing Web IPv4 Changes");
    return -1;
  }
  const int written = SetIPv4(request.address, request.gateway, request.netmask, request.dhcp);
  if (written == kConfigBusy) {
    // Another writer has ipv4.conf: the request stays for the next pass, said once.
    if (!g_waitShown) {
      std::printf(
          "%s ipv4.conf is being rewritten by another writer; the web IPv4 request "
          "is applied on a later pass\n\r",
          kFunction);
      g_waitShown = true;
    }
    return 0;
  }
  // Any result other than busy ends a wait, so the next busy spell is reported again.
  g_waitShown = false;
  if (written != 0) {
    // The reason (the operation and the system's error) has been reported; trying again
    // on every pass would only repeat it, so the request is withdrawn.
    cvm->updateIpv4 = 0;
    std::printf(
        "%s web IPv4 request withdrawn: ipv4.conf cannot be rewritten (see the error "
        "above); the old settings are kept\n\r",
        kFunction);
    LogError("System,Error processing Web IPv4 Changes");
    LogEvent("System,Web IPv4 request withdrawn: ipv4.conf cannot be rewritten");
    return -1;
  }
  LogDebugf("IPv4 address changed ip %s gw %s nm %s dhcp %s\n\r", request.address, request.gateway,
            request.netmask, request.dhcp);
  // A written change marks a controller reset as required and returns 1.
  cvm->uiControllerResetRequired = kControllerResetCode;
  return 1;
}

int UpdateResolveConf(const char* primary, const char* secondary) {
  constexpr const char* kFunction = "UpdateResolveConf()";
  // Null or empty means that server is left as it is.
  const bool hasPrimary = primary != nullptr && primary[0] != '\0';
  const bool hasSecondary = secondary != nullptr && secondary[0] != '\0';
  if (hasPrimary && !IsNameServerText(primary)) {
    RefuseValue(kFunction, kIpv4ConfFile, "PrimaryDNS", primary, "an IP address");
    return -1;
  }
  if (hasSecondary && !IsNameServerText(secondary)) {
    RefuseValue(kFunction, kIpv4ConfFile, "SecondaryDNS", secondary, "an IP address");
    return -1;
  }
  // Both values are checked before the resolver file is loaded.
  if (!LoadList(kResolverFile, kResolverBackup)) return -1;
  const int first = FindKeyInConfigList(&g_list, "nameserver");
  // Only existing nameserver lines change: the first takes primary and the next one after it takes
  // secondary; none is added, and without a first line neither changes.
  if (first >= 0 && hasPrimary) ChangeConfigValueIfDifferent(&g_list, first, 0, primary);
  if (first >= 0 && hasSecondary) {
    const int second = FindKeyInConfigListStartingWithRow(&g_list, "nameserver", first + 1);
    if (second >= 0) ChangeConfigValueIfDifferent(&g_list, second, 0, secondary);
  }
  std::printf("%s primary %s, secondary %s\n\r", kFunction, hasPrimary ? primary : "",
              hasSecondary ? secondary : "");
  // 1 rewritten, 0 unchanged, -1 for a failed rewrite.
  return RewriteIfChanged();
}

int UpdateInterfacesFile(const char* address, const char* gateway, const char* netmask, int dhcp) {
  constexpr const char* kFunction = "UpdateInterfacesFile()";
  const struct {
    const char* key;
    const char* value;
    bool (*valid)(const char*);
    const char* form;
  } values[] = {
      {"address", address, IsIpv4Text, "an IPv4 address"},
      {"gateway", gateway, IsIpv4Text, "an IPv4 address"},
      {"netmask", netmask, IsIpv4NetmaskText, "an IPv4 netmask"},
  };
  for (const auto& v : values) {
    // Null or empty values are skipped here and below; a non-empty bad one refuses the whole
    // update before the file is loaded.
    if (v.value != nullptr && v.value[0] != '\0' && !v.valid(v.value)) {
      RefuseValue(kFunction, kIpv4ConfFile, v.key, v.value, v.form);
      return -1;
    }
  }
  if (!LoadList(kInterfacesFile, kInterfacesBackup)) return -1;
  // Only the first iface line is looked at, and only when its first two values are kEth0 and
  // "inet".
  const int iface = FindKeyInConfigList(&g_list, "iface");
  if (iface >= 0) {
    const char* name = GetStringValueFromConfigList(&g_list, iface, 0);
    const char* family = GetStringValueFromConfigList(&g_list, iface, 1);
    const char* method = GetStringValueFromConfigList(&g_list, iface, 2);
    if (name != nullptr && family != nullptr && method != nullptr &&
        std::strcmp(name, kEth0) == 0 && std::strcmp(family, "inet") == 0) {
      // dhcp 0 turns a dhcp method into static and 1 turns static into dhcp; other values or
      // methods leave it.
      if (dhcp == 0 && std::strcmp(method, "dhcp") == 0)
        SetConfigValue(&g_list, iface, 2, "static");
      if (dhcp == 1 && std::strcmp(method, "static") == 0)
        SetConfigValue(&g_list, iface, 2, "dhcp");
    }
  }
  // The first address, gateway and netmask lines take the new values; missing lines are not added.
  for (const auto& v : values) ChangeFirstValue(v.key, v.value);
  return RewriteIfChanged();
}

int SetTimezone() {
  constexpr const char* kFunction = "SetTimezone()";
  CommonVolatileMemory* cvm = Cvm();
  // The reinitialise request is cleared first, so it is cleared even when the zone cannot be read.
  if (cvm != nullptr) cvm->ucReinitializeTimezone = 0;
  if (!LoadList(kTimezoneConfFile, kTimezoneConfBackup)) {
    // Read failures go through HandleError, whose return is passed on.
    return HandleError(-1, "Read timezone", kTimezoneConfFile, kFunction);
  }
  const char* zone = FirstValue("timezoneFile");
  if (zone == nullptr) {
    return HandleError(-1, "Read timezone", "timezoneFile not found in config file", kFunction);
  }
  // The zone must pass IsZoneFileText before anything is linked.
  if (!IsZoneFileText(zone)) {
    RefuseValue(kFunction, kTimezoneConfFile, "timezoneFile", zone, "an absolute zone file path");
    return -1;
  }
  char chosen[kZoneFileMax + 1];
  // LinkZoneFile receives a copy cut to at most kZoneFileMax characters.
  std::snprintf(chosen, sizeof chosen, "%s", zone);
  LinkZoneFile(chosen);
  LogDebugf("System,Timezone changed to,'%s'", chosen);
  return 0;
}
