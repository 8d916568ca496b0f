// The controller's network in the start sequence and the main loop: the MAC address,
// the IPv6 and IPv4 bring-up, the eth0 address and link checks, the time zone, and the
// web interface's IPv4 requests. The settings and commands themselves live in
// config/network_config.h and common/system/network_commands.h.
#pragma once

#include <cstdint>

// The six bytes read from the 1-Wire memory (least significant first) to the interface.
void ApplyMacAddress(const uint8_t* address);
void BringUpIpv6();
void BringUpIpv4();
// The eth0 address against ipv4String; a mismatch or a missing address asks for a reset.
// Skipped while ucDisableEthReset is 1 and for good after five good checks.
void CheckEth0Address();
// The link of eth0 is up and running, or it is raised again.
void CheckEth0Link();
void ApplyTimezone();
void ApplyPendingIpv4Changes();
// ipv4.conf again, then the resolver and interfaces files in line with it.
void RewriteResolverAndInterfaces();
