// What each URL of the web interface answers, apart from the HTTP library: the fixed
// set of pages and scripts, the JSON the pages fetch, the CSV download, /metrics, the
// login and the settings changes. Who may do what is decided here: the user reads,
// the administrator also changes, each change carries the session's CSRF token.
#pragma once

#include <cstddef>
#include <cstdint>

#include "web/out_buffer.h"
#include "web/sessions.h"

struct WebRequest {
  const char* method;        // "GET", "POST", ...
  const char* path;          // without the query
  const char* query;         // the value of ?n= for /api/string, or null
  const char* sessionToken;  // the sid cookie, or null
  const char* csrfToken;     // the X-CSRF-Token header, or null
  const char* contentType;   // or null
  const char* body;          // the whole body (not terminated), length bodyLength
  size_t bodyLength;
  bool bodyTooLarge;   // the body passed its cap: refused, never read in part
  const char* client;  // the client's address, for the login wait
  uint32_t now;        // monotonic seconds
};

struct WebResponse {
  int status = 200;
  const char* contentType = "application/json";
  // A page or script of the fixed set (not copied), else the body is in the buffer.
  const unsigned char* staticBody = nullptr;
  size_t staticLength = 0;
  char setCookie[128] = "";  // a Set-Cookie value, or ""
  uint32_t retryAfter = 0;   // seconds, for 429
  bool cacheable = false;    // the fixed files may be cached; data never
};

struct WebOptions {
  bool metricsNeedLogin = false;
  bool secureCookies = false;  // HTTPS: the cookie carries Secure
};

class WebRoutes {
 public:
  explicit WebRoutes(const WebOptions& options, RandomSource random = SystemRandom)
      : options_(options), sessions_(random) {}
  // Answers one request into `out` (the body) and `response`.
  void Handle(const WebRequest& request, OutBuffer* out, WebResponse* response);
  SessionTable& sessions() { return sessions_; }

 private:
  void Login(const WebRequest& request, OutBuffer* out, WebResponse* response);
  void Change(const WebRequest& request, const Session& session, OutBuffer* out,
              WebResponse* response);
  WebOptions options_;
  SessionTable sessions_;
  LoginThrottle throttle_;
};

// {"error":"..."} with its status.
void ErrorAnswer(int status, const char* message, OutBuffer* out, WebResponse* response);
