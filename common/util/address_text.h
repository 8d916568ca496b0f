// Strict checks of the network values that reach the board's commands and system files
// (addresses, netmasks, gateways, time-zone files). Values come from files and from
// shared memory that outside processes write, so each is taken only in one canonical
// form: it then means the same to every program that reads it and never holds a space,
// a quote, a shell character or a line end.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest dotted IPv4 text, "255.255.255.255".
constexpr size_t kIpv4TextMax = 15;
// Longest IPv6 text with a prefix that the 64-byte fields of the common record hold.
constexpr size_t kIpv6TextMax = 63;
// Longest time-zone file path (the configuration files' value length).
constexpr size_t kZoneFileMax = 99;

// Four decimal octets 0 to 255 separated by '.', no sign, no leading zero (which other
// tools read as octal), nothing else. On success the address is stored in network
// order when `address` is not null.
bool ParseIpv4Text(const char* text, uint32_t* address);
inline bool IsIpv4Text(const char* text) { return ParseIpv4Text(text, nullptr); }
// An IPv4 text whose ones are contiguous from the top (0.0.0.0 to 255.255.255.255).
bool IsIpv4NetmaskText(const char* text);
// Prefix length (0 to 32) of a contiguous netmask in network order, or -1.
int Ipv4PrefixLength(uint32_t netmask);
// An IPv6 address as inet_pton(AF_INET6) takes it (hex digits, ':' and a dotted tail
// only), with an optional "/prefix" of 0 to 128 when allowPrefix is true.
bool IsIpv6Text(const char* text, bool allowPrefix);
// An absolute path of letters, digits and "/_-+.", no component empty, "." or "..",
// and none starting with '-'.
bool IsZoneFileText(const char* text);

// Dotted text of an address in network order ("a.b.c.d"); size at least 16.
void FormatIpv4(uint32_t address, char* text, size_t size);

// A copy of an untrusted value fit for a console line or a log record: printable ASCII
// kept, anything else (line ends, escapes, bytes above 126) written as '?', cut at
// size - 1 characters (then ending in "...").
void PrintableCopy(const char* value, char* out, size_t size);
