// The default IPv4 gateway, asked of the kernel's routing table.
#pragma once

#include <cstddef>

// 1 when the default route was found (its gateway written as dotted text and stored
// in CommonVolatileMemory.ipv4GW when attached), 0 when there is none, -1 on a socket
// failure or a malformed answer.
int get_gatewayip(char* text, size_t size);
