/*
 * Runs the web interface's HTTP or HTTPS listener on libmicrohttpd in external-select mode:
 * ServeHttpUs hands MHD's sockets to one select and then lets MHD do the ready work, so nothing
 * runs on threads of its own. MHD calls OnRequest per request, first with headers only, then with
 * body chunks, then once more to answer. OnRequest keeps a RequestContext in MHD's per-request
 * state, and OnCompleted returns it to the pool. Answer builds a WebRequest, lets WebRoutes write
 * into one of a few fixed response buffers, and queues the result with the common security
 * headers. StartHttpServer must run before serving, and the pools are static arrays rather than
 * heap memory.
 */
#include "web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/util/ticks.h"

namespace {

// Also passed to MHD as its connection limit, so each open connection can normally find a free
// request context.
constexpr unsigned kMaxConnections = 16;
constexpr size_t kFormBodyCap = 4096;          // login and settings forms
constexpr size_t kUploadCap = 65536;           // a setup file (the loader's own cap)
constexpr size_t kResponseBytes = 512 * 1024;  // the largest plant's metrics fit
// Four buffers of 512 KiB, 2 MiB of static memory; a page that finds all four in use is answered
// 503 busy.
constexpr int kResponseBuffers = 4;
constexpr size_t kConnectionMemory = 32 * 1024;     // MHD's pool per connection: headers
constexpr unsigned kConnectionTimeoutSeconds = 10;  // a request cut mid-header ends here

// Headers every answer carries: the page runs only its own scripts and styles, is
// never framed, and no answer is taken for another type.
const char* const kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src "
    "'self'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// Per-request state kept in MHD's *state from the first call until OnCompleted; form bodies land
// in body, setup uploads in g_upload instead.
struct RequestContext {
  bool used;
  // Set once a chunk would pass the cap; later chunks are dropped and length stays at what fitted.
  bool tooLarge;
  bool upload;  // holds the shared upload buffer
  // Bytes stored so far, never above the cap of the buffer in use.
  size_t length;
  char body[kFormBodyCap];
};

struct ResponseBuffer {
  bool used;
  char data[kResponseBytes];
};

MHD_Daemon* g_daemon = nullptr;
WebRoutes* g_routes = nullptr;
// WebRoutes is built here by placement new in StartHttpServer, so it needs no heap and is never
// destroyed.
alignas(WebRoutes) unsigned char g_routesStorage[sizeof(WebRoutes)];
RequestContext g_contexts[kMaxConnections];
ResponseBuffer g_responses[kResponseBuffers];
// One upload buffer for all connections; g_uploadUsed marks it held, and the holding context has
// upload set so ReleaseContext can free it.
char g_upload[kUploadCap];
bool g_uploadUsed = false;
HttpCounters g_counters = {};
uint16_t g_port = 0;
bool g_secure = false;
char* g_certificate = nullptr;  // read once at start; MHD keeps pointers to them
char* g_key = nullptr;

// First free slot in a linear scan; the fields are reset here because slots are reused. Null when
// all are in use.
RequestContext* TakeContext() {
  for (RequestContext& c : g_contexts) {
    if (!c.used) {
      c.used = true;
      c.tooLarge = false;
      c.upload = false;
      c.length = 0;
      return &c;
    }
  }
  return nullptr;
}

void ReleaseContext(RequestContext* c) {
  if (c == nullptr) return;
  // Frees the shared upload buffer only if this context was the one holding it.
  if (c->upload) g_uploadUsed = false;
  c->used = false;
}

ResponseBuffer* TakeResponseBuffer() {
  for (ResponseBuffer& b : g_responses) {
    if (!b.used) {
      b.used = true;
      return &b;
    }
  }
  return nullptr;
}

// Has MHD's free-callback signature; MHD calls it with the buffer once the response that points
// into it is destroyed.
void ReleaseResponseBuffer(void* cls) { static_cast<ResponseBuffer*>(cls)->used = false; }

void AddCommonHeaders(MHD_Response* response, const WebResponse& answer) {
  MHD_add_response_header(response, "Content-Security-Policy", kContentSecurityPolicy);
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "X-Frame-Options", "DENY");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  // Cacheable answers may be kept five minutes; every other answer, API answers included, is never
  // stored.
  MHD_add_response_header(response, "Cache-Control", answer.cacheable ? "max-age=300" : "no-store");
  // Sent only over HTTPS, for a year in seconds.
  if (g_secure) MHD_add_response_header(response, "Strict-Transport-Security", "max-age=31536000");
  MHD_add_response_header(response, "Content-Type", answer.contentType);
  // An empty setCookie means no cookie is set.
  if (answer.setCookie[0] != '\0')
    MHD_add_response_header(response, "Set-Cookie", answer.setCookie);
  // Zero leaves Retry-After out.
  if (answer.retryAfter > 0) {
    char seconds[16];
    std::snprintf(seconds, sizeof seconds, "%u", answer.retryAfter);
    MHD_add_response_header(response, "Retry-After", seconds);
  }
}

// A short answer from a constant text when no response buffer is free.
MHD_Result QueueConstant(MHD_Connection* connection, unsigned status, const char* json) {
  // PERSISTENT lets MHD use the text in place without copying or freeing it, which holds because
  // callers pass string constants.
  MHD_Response* response = MHD_create_response_from_buffer(
      std::strlen(json), const_cast<char*>(json), MHD_RESPMEM_PERSISTENT);
  if (response == nullptr) return MHD_NO;
  WebResponse answer;
  // A default WebResponse supplies the headers, so even these refusals carry the security headers.
  AddCommonHeaders(response, answer);
  const MHD_Result result = MHD_queue_response(connection, status, response);
  // MHD holds its own reference once the response is queued, so dropping ours does not cancel the
  // send.
  MHD_destroy_response(response);
  return result;
}

// Writes the client's address as text, or "?" when MHD gives none or the family is neither IPv4
// nor IPv6.
void ClientAddress(MHD_Connection* connection, char* out, size_t size) {
  std::snprintf(out, size, "?");
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return;
  const sockaddr* sa = info->client_addr;
  if (sa->sa_family == AF_INET) {
    sockaddr_in in;
    // Copied into a typed struct rather than cast, so the sockaddr need not be aligned for
    // sockaddr_in.
    std::memcpy(&in, sa, sizeof in);
    inet_ntop(AF_INET, &in.sin_addr, out, static_cast<socklen_t>(size));
  } else if (sa->sa_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, sa, sizeof in6);
    inet_ntop(AF_INET6, &in6.sin6_addr, out, static_cast<socklen_t>(size));
  }
}

// Runs on MHD's last call for a request, once the whole body is in the context.
MHD_Result Answer(MHD_Connection* connection, const char* method, const char* url,
                  RequestContext* context) {
  // Taken before routing so that a missing buffer costs no work; the answer is then a constant
  // 503.
  ResponseBuffer* buffer = TakeResponseBuffer();
  if (buffer == nullptr) {
    ++g_counters.refusedBusy;
    return QueueConstant(connection, 503,
                         "{\"error\":\"the controller is busy with other pages; try again\"}");
  }
  char client[64];
  // 64 bytes hold the longest IPv6 text form, 46 bytes with its terminator.
  ClientAddress(connection, client, sizeof client);
  WebRequest request{};
  request.method = method;
  request.path = url;
  // Only the n query argument is looked up; this and the cookie and header lookups below are null
  // when absent.
  request.query = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "n");
  request.sessionToken = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, "sid");
  request.csrfToken = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-CSRF-Token");
  request.contentType =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
  // Uploads point at the shared buffer, the rest at the context's own; the body is not guaranteed
  // to end in a NUL, so bodyLength bounds it.
  request.body = context->upload ? g_upload : context->body;
  request.bodyLength = context->length;
  request.bodyTooLarge = context->tooLarge;
  request.client = client;
  request.now = get_sec();
  OutBuffer out(buffer->data, sizeof buffer->data);
  WebResponse answer;
  // WebRoutes writes the body into out and the status and headers into answer.
  g_routes->Handle(request, &out, &answer);
  // Counts 413s decided by routing; refusals made in OnRequest are counted there instead.
  if (answer.status == 413) ++g_counters.tooLarge;
  MHD_Response* response;
  // A static body lives in memory that outlives the response, so the buffer goes back to the pool
  // at once.
  if (answer.staticBody != nullptr) {
    ReleaseResponseBuffer(buffer);
    response = MHD_create_response_from_buffer(
        answer.staticLength, const_cast<unsigned char*>(answer.staticBody), MHD_RESPMEM_PERSISTENT);
  } else {
    // The buffer stays held until MHD destroys the response after sending and calls
    // ReleaseResponseBuffer.
    response = MHD_create_response_from_buffer_with_free_callback_cls(
        out.size(), buffer->data, ReleaseResponseBuffer, buffer);
    // No callback will come for a response MHD failed to create, so the buffer is freed here.
    if (response == nullptr) ReleaseResponseBuffer(buffer);
  }
  // MHD_NO makes MHD close the connection.
  if (response == nullptr) return MHD_NO;
  AddCommonHeaders(response, answer);
  const MHD_Result result =
      MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  return result;
}

// MHD's access handler, called at least twice per request: first with *state null and headers
// only, then once per body chunk with *uploadSize nonzero, and last with *uploadSize zero to
// answer.
MHD_Result OnRequest(void*, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* uploadData, size_t* uploadSize, void** state) {
  RequestContext* context = static_cast<RequestContext*>(*state);
  if (context == nullptr) {
    // Counted once per request, on its first call.
    ++g_counters.requests;
    context = TakeContext();
    // This refusal leaves *state null, so OnCompleted has nothing to release.
    if (context == nullptr) {
      ++g_counters.refusedBusy;
      return QueueConstant(connection, 503, "{\"error\":\"too many requests at once; try again\"}");
    }
    *state = context;
    // A setup file goes to the one upload buffer; an announced body over its cap is
    // refused before a byte of it is read.
    if (std::strcmp(url, "/api/settings/setup") == 0 && std::strcmp(method, "POST") == 0) {
      // One setup upload at a time; this context is already stored in *state and goes back at
      // completion.
      if (g_uploadUsed) {
        ++g_counters.refusedBusy;
        return QueueConstant(connection, 503,
                             "{\"error\":\"another setup file is being uploaded\"}");
      }
      g_uploadUsed = true;
      context->upload = true;
    }
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const size_t cap = context->upload ? kUploadCap : kFormBodyCap;
    // Only a declared length is checked here; a missing or non-numeric header parses as 0 and
    // passes, leaving the chunk check below. E.g. Content-Length 1000000 against the 4096-byte
    // form cap is refused.
    if (length != nullptr && std::strtoull(length, nullptr, 10) > cap) {
      // Answered before a byte of it is read; MHD then closes the connection.
      ++g_counters.tooLarge;
      return QueueConstant(connection, 413,
                           "{\"error\":\"the request body is larger than this page accepts\"}");
    }
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    const size_t cap = context->upload ? kUploadCap : kFormBodyCap;
    char* body = context->upload ? g_upload : context->body;
    // E.g. a form sent in chunks of 3000 and 2000 bytes: 3000 fits, 3000 + 2000 passes 4096, so
    // tooLarge is set and length stays 3000.
    if (!context->tooLarge && context->length + *uploadSize <= cap) {
      std::memcpy(body + context->length, uploadData, *uploadSize);
      context->length += *uploadSize;
    } else {
      context->tooLarge = true;  // the rest is read and dropped; the answer is 413
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  return Answer(connection, method, url, context);
}

// Called by MHD when a request ends, answered or not; a null state left by a refusal is accepted
// by ReleaseContext.
void OnCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  ReleaseContext(static_cast<RequestContext*>(*state));
  *state = nullptr;
}

// MHD's log hook; the message arrives as a printf format with its arguments.
void OnLibraryError(void*, const char* format, va_list args) {
  std::fprintf(stderr, "siteweb: ");
  std::vfprintf(stderr, format, args);
}

// The whole of a small file (a certificate or key) in memory for MHD, which keeps a
// pointer for its life; read once at start.
char* ReadWholeFile(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "siteweb: cannot read %s: %s\n", path, std::strerror(errno));
    return nullptr;
  }
  // Two static 16 KiB slots, one for the certificate and one for the key. A slot is used up by
  // each open that succeeds, even if the read then fails, and any later call returns null.
  static char storage[2][16384];
  static int used = 0;
  if (used >= 2) {
    std::fclose(f);
    return nullptr;
  }
  char* out = storage[used++];
  // Reads at most 16383 bytes, leaving room for the NUL after the PEM text; a file of 16383 bytes
  // or more fails the EOF check below.
  const size_t n = std::fread(out, 1, sizeof storage[0] - 1, f);
  const bool whole = std::feof(f) != 0;
  std::fclose(f);
  if (!whole || n == 0) {
    std::fprintf(stderr, "siteweb: %s is empty or larger than 16 KiB\n", path);
    return nullptr;
  }
  out[n] = '\0';
  return out;
}

}  // namespace

// Parses the listen address, loads TLS material if both files are named, builds WebRoutes, then
// starts MHD with limits that match the static pools.
bool StartHttpServer(const HttpSettings& settings) {
  sockaddr_storage address{};
  socklen_t addressLength;
  unsigned flags = MHD_USE_ERROR_LOG;
  sockaddr_in in{};
  sockaddr_in6 in6{};
  // IPv4 is tried first; a string that parses as neither is refused.
  if (inet_pton(AF_INET, settings.address, &in.sin_addr) == 1) {
    in.sin_family = AF_INET;
    in.sin_port = htons(settings.port);
    std::memcpy(&address, &in, sizeof in);
    addressLength = sizeof in;
  } else if (inet_pton(AF_INET6, settings.address, &in6.sin6_addr) == 1) {
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(settings.port);
    std::memcpy(&address, &in6, sizeof in6);
    addressLength = sizeof in6;
    // MHD needs this flag to accept an IPv6 socket address.
    flags |= MHD_USE_IPv6;
  } else {
    std::fprintf(stderr, "siteweb: '%s' is not an IPv4 or IPv6 address to listen on\n",
                 settings.address);
    return false;
  }
  (void)addressLength;
  // HTTPS only when both files are given; either one alone means plain HTTP.
  const bool tls = settings.certificateFile != nullptr && settings.keyFile != nullptr;
  if (tls) {
    g_certificate = ReadWholeFile(settings.certificateFile);
    g_key = ReadWholeFile(settings.keyFile);
    if (g_certificate == nullptr || g_key == nullptr) return false;
    flags |= MHD_USE_TLS;
  }
  WebOptions options = settings.options;
  // Cookies are marked secure exactly when the server speaks HTTPS.
  options.secureCookies = tls;
  g_routes = new (g_routesStorage) WebRoutes(options);
  g_secure = tls;
  // The logger first: MHD reports trouble with the options after it through it.
  MHD_OptionItem tlsOptions[] = {
      {MHD_OPTION_HTTPS_MEM_KEY, 0, g_key},
      {MHD_OPTION_HTTPS_MEM_CERT, 0, g_certificate},
      {MHD_OPTION_END, 0, nullptr},
  };
  // MHD listens on the address given by MHD_OPTION_SOCK_ADDR, which carries the port. Without TLS
  // the option array starts at its END entry and adds nothing.
  g_daemon = MHD_start_daemon(
      flags, settings.port, nullptr, nullptr, &OnRequest, nullptr, MHD_OPTION_EXTERNAL_LOGGER,
      &OnLibraryError, nullptr, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_LIMIT,
      kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT, kConnectionTimeoutSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_NOTIFY_COMPLETED,
      &OnCompleted, nullptr, MHD_OPTION_ARRAY, tls ? tlsOptions : &tlsOptions[2], MHD_OPTION_END);
  if (g_daemon == nullptr) {
    std::fprintf(stderr, "siteweb: cannot listen on %s port %u%s\n", settings.address,
                 settings.port, tls ? " (or the certificate and key do not fit each other)" : "");
    return false;
  }
  // With port 0 the system picks the port, and MHD reports the one bound; the requested port is
  // kept if MHD cannot say.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(g_daemon, MHD_DAEMON_INFO_BIND_PORT);
  g_port = info != nullptr ? info->port : settings.port;
  return true;
}

uint16_t HttpServerPort() { return g_port; }
bool HttpServerSecure() { return g_secure; }
const HttpCounters& HttpServerCounters() { return g_counters; }

void ServeHttp(uint32_t ms) { ServeHttpUs(ms * 1000); }

// Waits in select for at most us microseconds, shortened to MHD's own next timeout, then lets MHD
// handle what is ready.
void ServeHttpUs(uint32_t us) {
  // Before start or after stop the time is still spent, so a caller's loop keeps its pace.
  if (g_daemon == nullptr) {
    usSleep(us);
    return;
  }
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  MHD_socket highest = 0;
  if (MHD_get_fdset(g_daemon, &readable, &writable, &failed, &highest) != MHD_YES) {
    usSleep(us);
    return;
  }
  MHD_UNSIGNED_LONG_LONG libraryWait = 0;
  uint64_t waitUs = us;
  // MHD's timeout is in milliseconds; e.g. us 5000 with MHD wanting 2 ms gives a 2000 µs wait.
  if (MHD_get_timeout(g_daemon, &libraryWait) == MHD_YES && libraryWait * 1000 < waitUs)
    waitUs = libraryWait * 1000;
  timeval timeout{static_cast<time_t>(waitUs / 1000000),
                  static_cast<suseconds_t>(waitUs % 1000000)};
  const int ready = select(highest + 1, &readable, &writable, &failed, &timeout);
  // On a select error the sets are cleared so that MHD sees no socket as ready;
  // MHD_run_from_select still runs.
  if (ready < 0) {
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
  }
  MHD_run_from_select(g_daemon, &readable, &writable, &failed);
}

// Clearing g_daemon makes ServeHttpUs fall back to sleeping.
void StopHttpServer() {
  if (g_daemon != nullptr) MHD_stop_daemon(g_daemon);
  g_daemon = nullptr;
}
