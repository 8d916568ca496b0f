/*
 * Routes each request to an answer. The body-size check comes first, then the fixed set of files,
 * then the session lookup, /metrics, login and logout, and last the /api/ and CSV reads and the
 * POSTed setting changes. The body goes into an OutBuffer, while status, content type, cookie and
 * retry time go into the WebResponse. ErrorAnswer clears the buffer, so a failure found late
 * replaces whatever was already written. WebRoutes holds the session table and the login throttle,
 * and Change checks the CSRF token and the administrator role before any body is decoded.
 */
#include "web/routes.h"

#include <cstdio>
#include <cstring>

#include "common/db/shared_memory.h"
#include "common/records/common_records.h"
#include "web/metrics.h"
#include "web/request_decode.h"
#include "web/settings.h"
#include "web/site_data.h"
#include "web/web_assets.h"

namespace {

// Null-tolerant equality: a missing method, path or query compares unequal instead of reaching
// strcmp.
bool Is(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

const char* RoleWord(Role role) { return role == Role::kAdministrator ? "administrator" : "user"; }

// Reads both password fields from shared non-volatile memory; while that segment is not attached
// it reports false, so no factory-password warning is shown then.
bool FactoryPassword() {
  const CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  return SegmentAttached(nvm) && FactoryPasswordInForce(nvm->webPassword1, nvm->webPassword2);
}

// The body's fields, whichever of the two encodings the page used.
DecodeStatus Decode(const WebRequest& request, RequestFields* fields) {
  // Only the first 16 bytes are compared, so "application/json; charset=utf-8" also counts as
  // JSON; every other type, and a missing header, is decoded as a form.
  if (request.contentType != nullptr &&
      std::strncmp(request.contentType, "application/json", 16) == 0) {
    return DecodeJsonObject(request.body, request.bodyLength, fields);
  }
  return DecodeForm(request.body, request.bodyLength, fields);
}

// Shapes a SettingResult as {"message":...} for status 200 and {"error":...} for any other,
// JSON-escaping the text; unlike ErrorAnswer it does not clear the buffer, and Change calls it
// before anything is written.
void Answer(const SettingResult& result, OutBuffer* out, WebResponse* response) {
  response->status = result.status;
  out->Append(result.status == 200 ? "{\"message\":" : "{\"error\":");
  out->AppendJsonString(result.message);
  out->Append("}");
}

}  // namespace

void ErrorAnswer(int status, const char* message, OutBuffer* out, WebResponse* response) {
  // Clearing first lets a handler that already filled or overflowed the buffer replace its output
  // with the error; the content type is reset too, because /metrics and the CSV set their own
  // before writing.
  out->Clear();
  response->status = status;
  response->contentType = "application/json";
  out->Append("{\"error\":");
  out->AppendJsonString(message);
  out->Append("}");
}

void WebRoutes::Handle(const WebRequest& request, OutBuffer* out, WebResponse* response) {
  // HEAD is routed exactly as GET.
  const bool get = Is(request.method, "GET") || Is(request.method, "HEAD");
  const bool post = Is(request.method, "POST");
  // Checked before any route, so an over-long body is refused on every path, the fixed files
  // included.
  if (request.bodyTooLarge)
    return ErrorAnswer(413, "the request body is larger than this page accepts", out, response);

  // The fixed set of files: a request path is only ever compared, never opened.
  if (const WebAsset* asset = FindWebAsset(request.path)) {
    if (!get) return ErrorAnswer(405, "only GET reads this file", out, response);
    response->contentType = asset->contentType;
    response->staticBody = asset->data;
    response->staticLength = asset->size;
    // Only the fixed files are marked cacheable; every other answer keeps the default false.
    response->cacheable = true;
    return;
  }

  // Looked up before routing so /metrics and /api/logout see it too; Find moves the session's last
  // use to now and wipes an expired one.
  const Session* session = sessions_.Find(request.sessionToken, request.now);
  if (Is(request.path, "/metrics")) {
    if (!get) return ErrorAnswer(405, "only GET reads the metrics", out, response);
    if (options_.metricsNeedLogin && session == nullptr)
      return ErrorAnswer(401, "log in first", out, response);
    response->contentType = "text/plain; version=0.0.4; charset=utf-8";
    // False from WriteMetrics means the buffer ran short; ErrorAnswer then replaces the partial
    // text and the plain-text content type.
    if (!WriteMetrics(out)) ErrorAnswer(500, "the metrics do not fit their buffer", out, response);
    return;
  }
  if (Is(request.path, "/api/login")) {
    if (!post) return ErrorAnswer(405, "log in with POST", out, response);
    return Login(request, out, response);
  }
  if (Is(request.path, "/api/logout")) {
    if (!post) return ErrorAnswer(405, "log out with POST", out, response);
    // Logging out without a valid session still answers 200 and clears the cookie; with a session,
    // the CSRF token must match before the session is removed.
    if (session != nullptr) {
      if (request.csrfToken == nullptr ||
          !SameText(request.csrfToken, session->csrf, kTokenChars)) {
        return ErrorAnswer(403, "the request lacks this session's CSRF token", out, response);
      }
      sessions_.Remove(request.sessionToken);
    }
    // An empty value with Max-Age=0 makes the browser drop the sid cookie; Secure is added under
    // the same option as at login.
    std::snprintf(response->setCookie, sizeof response->setCookie,
                  "sid=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0%s",
                  options_.secureCookies ? "; Secure" : "");
    out->Append("{\"message\":\"logged out\"}");
    return;
  }

  // Anything not matched so far must be under /api/ or be the CSV, and unknown paths get their 404
  // before the session check, so they answer 404 even without a login.
  const bool api = std::strncmp(request.path, "/api/", 5) == 0 || Is(request.path, "/readings.csv");
  if (!api) return ErrorAnswer(404, "no such page", out, response);
  if (session == nullptr)
    return ErrorAnswer(401, "log in first (or the session has expired)", out, response);

  // Every POST that reaches here is a setting change; Change does its own CSRF and role checks.
  if (post) return Change(request, *session, out, response);
  if (!get) return ErrorAnswer(405, "this address takes GET or POST only", out, response);
  if (Is(request.path, "/api/session") || Is(request.path, "/api/overview")) {
    // The CSRF token goes to the page so its later POSTs can send it back in the X-CSRF-Token
    // header.
    const PageContext context{RoleWord(session->role), FactoryPassword(), session->csrf};
    WriteOverviewJson(out, context);
  } else if (Is(request.path, "/api/string")) {
    long number = 0;
    // The query must be a whole number from 1 to 255; a number with no matching string makes
    // WriteStringJson fail, and both cases give the same 404.
    if (!ParseWhole(request.query, 1, 255, &number) ||
        !WriteStringJson(out, static_cast<int>(number))) {
      return ErrorAnswer(404, "no such string", out, response);
    }
  } else if (Is(request.path, "/api/alarms")) {
    WriteAlarmsJson(out);
  } else if (Is(request.path, "/api/units")) {
    WriteUnitsJson(out);
  } else if (Is(request.path, "/api/packs")) {
    WritePacksJson(out);
  } else if (Is(request.path, "/api/settings")) {
    // Reading the settings is administrator-only too, not only changing them.
    if (session->role != Role::kAdministrator)
      return ErrorAnswer(403, "settings are for the administrator", out, response);
    WriteSettingsJson(out);
  } else if (Is(request.path, "/readings.csv")) {
    response->contentType = "text/csv; charset=utf-8";
    WriteReadingsCsv(out);
  } else {
    return ErrorAnswer(404, "no such page", out, response);
  }
  // Writers that report no failure are checked here: an overflowed buffer becomes a 500 rather
  // than a cut JSON or CSV body.
  if (out->overflowed()) ErrorAnswer(500, "the answer does not fit its buffer", out, response);
}

void WebRoutes::Login(const WebRequest& request, OutBuffer* out, WebResponse* response) {
  // Checked before the body is decoded or the password compared, so during the wait even the right
  // password gets 429 with its Retry-After.
  const uint32_t wait = throttle_.WaitLeft(request.client, request.now);
  if (wait > 0) {
    response->retryAfter = wait;
    char message[96];
    std::snprintf(message, sizeof message, "too many wrong passwords: try again in %u s", wait);
    return ErrorAnswer(429, message, out, response);
  }
  RequestFields fields;
  const DecodeStatus decoded = Decode(request, &fields);
  if (decoded != DecodeStatus::kOk)
    return ErrorAnswer(400, DecodeStatusText(decoded), out, response);
  const CommonNonvolatileMemory* nvm = ptrCommonNonvolatileMemory;
  // Without the shared segment there are no passwords to compare; 503 asks for a retry and no
  // failure is counted.
  if (!SegmentAttached(nvm))
    return ErrorAnswer(503, "the controller settings are not there yet", out, response);
  // A missing password field gives null from Get, which CheckPassword turns into Role::kNone.
  const Role role = CheckPassword(fields.Get("password"), nvm->webPassword1, nvm->webPassword2);
  if (role == Role::kNone) {
    // Only a wrong password counts toward the throttle; decode errors and a missing segment do
    // not.
    throttle_.Failed(request.client, request.now);
    return ErrorAnswer(401, "wrong password", out, response);
  }
  // A success clears this address's failures, so its next wrong password starts again at the
  // shortest wait.
  throttle_.Succeeded(request.client);
  const Session* session = sessions_.Create(role, request.now);
  // Create returns null only when the random source fails; no session is then stored.
  if (session == nullptr)
    return ErrorAnswer(503, "no random bytes for a session token", out, response);
  // The cookie's Max-Age equals the idle timeout, and Find applies that timeout on the server as
  // well.
  std::snprintf(response->setCookie, sizeof response->setCookie,
                "sid=%s; Path=/; HttpOnly; SameSite=Strict; Max-Age=%u%s", session->token,
                kSessionIdleSeconds, options_.secureCookies ? "; Secure" : "");
  // Role, CSRF token and factory-password flag return in the body, so the page needs no second
  // request after logging in.
  out->Appendf("{\"role\":\"%s\",\"csrf\":\"%s\",\"factoryPassword\":%s}", RoleWord(role),
               session->csrf, FactoryPassword() ? "true" : "false");
}

void WebRoutes::Change(const WebRequest& request, const Session& session, OutBuffer* out,
                       WebResponse* response) {
  // The token is checked before the role, so every session without it is refused the same way;
  // SameText walks all kTokenChars bytes whatever the first difference.
  if (request.csrfToken == nullptr || !SameText(request.csrfToken, session.csrf, kTokenChars)) {
    return ErrorAnswer(403, "the request lacks this session's CSRF token; reload the page", out,
                       response);
  }
  if (session.role != Role::kAdministrator)
    return ErrorAnswer(403, "settings are for the administrator", out, response);
  // The setup file is passed as raw bytes rather than decoded fields, and the test mail takes no
  // body, so both come before Decode.
  if (Is(request.path, "/api/settings/setup")) {
    return Answer(HandSetupFile(request.body, request.bodyLength), out, response);
  }
  if (Is(request.path, "/api/settings/testmail")) return Answer(RequestTestMail(), out, response);
  RequestFields fields;
  const DecodeStatus decoded = Decode(request, &fields);
  if (decoded != DecodeStatus::kOk)
    return ErrorAnswer(400, DecodeStatusText(decoded), out, response);
  if (Is(request.path, "/api/settings/limits"))
    return Answer(ApplyAlarmLimits(fields), out, response);
  if (Is(request.path, "/api/settings/site")) return Answer(ApplySiteTexts(fields), out, response);
  if (Is(request.path, "/api/settings/ipv4"))
    return Answer(ApplyIpv4Request(fields), out, response);
  if (Is(request.path, "/api/settings/maintenance"))
    return Answer(ApplyMaintenance(fields), out, response);
  if (Is(request.path, "/api/settings/password")) {
    const SettingResult result = ApplyPassword(fields);
    // Every session ends with a changed password, this one too: log in with the new one.
    if (result.status == 200) sessions_.Clear();
    return Answer(result, out, response);
  }
  if (Is(request.path, "/api/settings/mail"))
    return Answer(ApplyMailSettings(fields), out, response);
  // Any other POSTed path, under /api/settings/ or elsewhere under /api/, ends here.
  ErrorAnswer(404, "no such setting", out, response);
}
