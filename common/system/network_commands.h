// The commands that set the controller's addresses, MAC and time zone, and the checks
// of eth0. Every value is checked (common/util/address_text.h) before anything runs and
// passed to the program as an argument of its own; a refused value runs nothing.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* kEth0 = "eth0";

// Runs a program through the platform; a program that cannot start is reported with
// "system()" and the label. Its status, or -1.
int RunNetworkProgram(const char* const* argv, const char* label, const char* function);

// "ifconfig eth0 add ADDRESS netmask NETMASK" when either is non-empty, then, when the
// gateway is non-empty, a 2 s wait and "route -A inet add default gw GATEWAY eth0".
// -1 and nothing run when a value is not of its form (empty address and netmask
// together are fine: nothing to add), else the last status.
int setEth0Ipv4(const char* address, const char* gateway, const char* netmask);
// The same with "ifconfig eth0 add ADDRESS[/PREFIX]" and "route -A inet6 add default gw
// GATEWAY eth0".
int setEth0Ipv6(const char* address, const char* gateway);

// The IPv4 address of eth0 as text (at least 16 bytes), its netmask stored in the
// common record (ipv4NMString, ipv4NM) and the address in ipv4IP. 0 when eth0 has one,
// else -1.
int ipv4_eth0(char* text, size_t size);
// Up to `max` IPv4 addresses of eth0 as dotted text: the count, or -1.
int Eth0Ipv4Addresses(char (*texts)[16], int max);

// "/home/admin/bin/configmac.sh XX:XX:XX:XX:XX:XX" with the six bytes given least
// significant first, printed most significant first. The script's status, or -1.
int SetMac(const uint8_t bytes[6]);

// "rm -rf /etc/localtime" and "ln -s ZONE /etc/localtime". -1 and nothing run when the
// zone file is not an absolute path of the allowed characters.
int LinkZoneFile(const char* zoneFile);

// 1 when the interface is up and running; otherwise sets IFF_UP, prints the attempt
// after the caller's tag, logs it as a debug record from logOrigin and answers 0; -1
// when the flags cannot be read.
int CheckLink(const char* interface, const char* tag, const char* logOrigin);

// The carrier of eth0 (/sys/class/net/eth0/carrier, below the site root under
// simulation): 1 or 0, -1 when it cannot be read.
int ReadEth0Carrier();
