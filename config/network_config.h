// The controller's network settings: ipv4.conf, ipv6.conf and timezone.conf read into
// the common record, the web interface's IPv4 change requests written back to
// ipv4.conf, and the resolver and interfaces files kept in line with them.
//
// Every value that leaves a file or shared memory for a command or a system file is
// checked first (common/util/address_text.h). A refused value is reported with its
// source (file and key, or the shared-memory request) and the old setting stays.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* kIpv4ConfFile = "/home/admin/conf/ipv4.conf";
constexpr const char* kIpv4ConfBackup = "/home/admin/conf/backup/ipv4.conf";
constexpr const char* kIpv6ConfFile = "/home/admin/conf/ipv6.conf";
constexpr const char* kIpv6ConfBackup = "/home/admin/conf/backup/ipv6conf";
constexpr const char* kTimezoneConfFile = "/home/admin/conf/timezone.conf";
constexpr const char* kTimezoneConfBackup = "/home/admin/conf/backup/timezone.conf";
constexpr const char* kResolverFile = "/etc/resolv.conf";
constexpr const char* kResolverBackup = "/home/admin/conf/backup/resolv.conf";
constexpr const char* kInterfacesFile = "/etc/network/interfaces";
constexpr const char* kInterfacesBackup = "/home/admin/conf/backup/interfaces";

// updateIpv4: the web interface asks for the new* IPv4 settings to be applied.
constexpr char kUpdateIpv4Requested = 85;
// The factory address, which starts the DHCP server for a first connection.
constexpr const char* kFactoryIpv4Address = "192.168.2.200";

// ipv4.conf into ipv4String, ipv4GWString, ipv4NMString (each only when its key has a
// value that passes), ipv4DHCP and newIpv4DHCP, ipv4PriDNSString, ipv4SecDNSString.
// The number of values refused (0: all taken).
int GetIPv4();
// ipv6.conf into cIPv6String, cIPv6GatewayString and cIPv6DHCP; the number refused.
int GetIPv6();
// Writes the four keys of ipv4.conf (dhcp "enable" or "disable") and rewrites the file
// with a backup. 0, kConfigBusy when another writer holds the file (nothing written,
// try again later), or -1 with nothing written when a value does not pass or the file
// cannot be rewritten.
int SetIPv4(const char* address, const char* gateway, const char* netmask, const char* dhcp);

// The web interface's IPv4 request as texts ready for SetIPv4.
struct Ipv4Request {
  char address[16];
  char gateway[16];
  char netmask[16];
  const char* dhcp;  // "enable" or "disable"
};
// Checks a request of the web interface (addresses in network order, DHCP flag 0 or 1).
// With DHCP on, address and gateway become "0.0.0.0" and only the netmask must be one.
// Otherwise the address must be a unicast host address of its subnet and the gateway
// 0.0.0.0 (none) or another host of the same subnet. 0, or -1 with the reason in
// `reason`.
int ParseIpv4Request(uint32_t address, uint32_t gateway, uint32_t netmask, int dhcpFlag,
                     Ipv4Request* request, char* reason, size_t reasonSize);
// Applies a pending request (updateIpv4 = 85): ipv4.conf rewritten and a controller
// reset requested. A refused request is reported once and withdrawn (updateIpv4 = 0),
// leaving the files and the controller as they were; so is one that cannot be written
// (a read-only or full conf directory: the failed operation is reported). One that
// finds another writer at the file stays for the next pass. 1 applied, 0 nothing done,
// -1.
int ProcessIPv4Changes();

// Brings the first and second "nameserver" of /etc/resolv.conf in line (empty: left as
// it is). 1 rewritten, 0 unchanged, -1 refused or failed (file untouched).
int UpdateResolveConf(const char* primary, const char* secondary);
// Brings the eth0 method (static/dhcp) and the address, netmask and gateway of
// /etc/network/interfaces in line (empty: left as it is). 1, 0 or -1 as above.
int UpdateInterfacesFile(const char* address, const char* gateway, const char* netmask, int dhcp);

// Links the zone file named by timezone.conf's "timezoneFile" as /etc/localtime and
// clears ucReinitializeTimezone. 0, or -1 (missing or refused: the link is left alone).
int SetTimezone();
