// The HTTP(S) server of the web interface: libmicrohttpd without threads of its own,
// driven from the daemon frame's wait (its sockets in one select, its work done in
// MHD_run_from_select), so the loop counter never waits on a client. Fixed pools: a
// request context per connection, a shared upload buffer for setup files, and the
// response buffers; what finds no room is answered 503 and counted, never queued.
#pragma once

#include <cstdint>

#include "web/routes.h"

struct HttpSettings {
  const char* address = "127.0.0.1";      // IPv4 or IPv6 address to listen on
  uint16_t port = 80;                     // 0: any free port (the one taken is reported)
  const char* certificateFile = nullptr;  // PEM; with the key: HTTPS
  const char* keyFile = nullptr;
  WebOptions options;
};

struct HttpCounters {
  uint32_t requests;
  uint32_t refusedBusy;  // no request context or response buffer free
  uint32_t tooLarge;
};

// Starts listening; false (with the reason on stderr) when the address, port or
// certificate cannot be used.
bool StartHttpServer(const HttpSettings& settings);
// The port listened on (after StartHttpServer), and whether it speaks HTTPS.
uint16_t HttpServerPort();
bool HttpServerSecure();
// Serves whatever is ready within at most `ms` milliseconds (`us` microseconds), then
// returns.
void ServeHttp(uint32_t ms);
void ServeHttpUs(uint32_t us);
void StopHttpServer();
const HttpCounters& HttpServerCounters();
