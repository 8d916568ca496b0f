/*
 * Drives WebRoutes end to end with hand-built WebRequests on the small-plant fixture, checking
 * status codes, bodies, cookies and what each change leaves in shared memory. Send fills every
 * request from the saved sid token, CSRF token and clock, so a test edits those members to send a
 * missing or foreign token or to let time pass. LogIn takes the token from the Set-Cookie value
 * and the CSRF token from the JSON body. A counting random source gives every token distinct
 * bytes, so two sessions never share one.
 */
#include "web/routes.h"

#include <cstring>
#include <string>

#include "web/site_fixture_test_support.h"

namespace {

// Every token differs: a counter in the first bytes.
uint32_t g_counter = 0;
// All bytes are zero except the first four, which hold a counter raised on each call, so every
// session and CSRF token differs; when fewer than four bytes are asked, the counter copy is cut to
// that count.
bool TestRandom(uint8_t* bytes, size_t count) {
  std::memset(bytes, 0, count);
  std::memcpy(bytes, &++g_counter, sizeof g_counter < count ? sizeof g_counter : count);
  return true;
}

struct Answer {
  int status;
  std::string body;
  std::string cookie;
  std::string contentType;
  uint32_t retryAfter;
};

class RoutesTest : public SmallPlantTest {
 protected:
  Answer Send(const char* method, const char* path, const std::string& body = "",
              const char* query = nullptr, bool tooLarge = false) {
    // Static so the 128 KiB buffer is not on the stack; every Send reuses it, which is why the
    // Answer copies the text out.
    static char buffer[128 * 1024];
    OutBuffer out(buffer, sizeof buffer);
    WebRequest request{};
    request.method = method;
    request.path = path;
    request.query = query;
    // An empty saved token sends nothing at all, as a browser without the cookie or header would.
    request.sessionToken = token_.empty() ? nullptr : token_.c_str();
    request.csrfToken = csrf_.empty() ? nullptr : csrf_.c_str();
    // Every body here is a form, so Decode always takes the form path.
    request.contentType = "application/x-www-form-urlencoded";
    request.body = body.data();
    request.bodyLength = body.size();
    request.bodyTooLarge = tooLarge;
    request.client = "192.0.2.7";
    request.now = now_;
    WebResponse response;
    routes_.Handle(request, &out, &response);
    // The fixed files answer by pointer rather than through the buffer, so the text is read from
    // whichever one the route used.
    std::string text =
        response.staticBody != nullptr
            ? std::string(reinterpret_cast<const char*>(response.staticBody), response.staticLength)
            : std::string(out.data(), out.size());
    return {response.status, text, response.setCookie, response.contentType, response.retryAfter};
  }
  // Logs in; keeps the session's cookie and CSRF token for the next requests.
  Answer LogIn(const char* password) {
    // Cleared first so that a failed login leaves the fixture logged out instead of holding the
    // previous session.
    token_.clear();
    csrf_.clear();
    Answer a = Send("POST", "/api/login", std::string("password=") + password);
    if (a.status == 200) {
      // The cookie value starts with "sid=", so the token is the kTokenChars characters after
      // those 4 bytes.
      token_ = a.cookie.substr(4, kTokenChars);
      // 8 is the length of "csrf" with its two quotes, the colon and the value's opening quote, so
      // at points at the token's first character.
      const size_t at = a.body.find("\"csrf\":\"") + 8;
      csrf_ = a.body.substr(at, kTokenChars);
    }
    return a;
  }

  // Default options: /metrics without a login and cookies without Secure.
  WebRoutes routes_{WebOptions{}, TestRandom};
  std::string token_, csrf_;
  uint32_t now_ = 5000;
};

TEST_F(RoutesTest, PagesOfTheFixedSetAndNothingElse) {
  const struct {
    const char* path;
    int status;
  } cases[] = {
      {"/", 200},
      {"/index.html", 200},
      {"/app.js", 200},
      {"/style.css", 200},
      {"/../etc/passwd", 404},
      {"/app.js/", 404},
      {"/pages/app.js", 404},
      {"/etc/shadow", 404},
  };
  // Only the exact paths of the fixed set answer; traversal, trailing-slash and prefixed variants
  // fall through to the 404 for non-API paths.
  for (const auto& c : cases) EXPECT_EQ(Send("GET", c.path).status, c.status) << c.path;
  EXPECT_EQ(Send("GET", "/app.js").contentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(Send("POST", "/app.js").status, 405);
}

TEST_F(RoutesTest, DataNeedsALoginAndMetricsDoNot) {
  EXPECT_EQ(Send("GET", "/api/overview").status, 401);
  EXPECT_EQ(Send("GET", "/readings.csv").status, 401);
  const Answer metrics = Send("GET", "/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.contentType, "text/plain; version=0.0.4; charset=utf-8");
  // WebOptions{true, false} turns metricsNeedLogin on and secureCookies off; this separate router
  // has no session, so /metrics gives 401.
  WebRoutes locked(WebOptions{true, false}, TestRandom);
  static char buffer[4096];
  OutBuffer out(buffer, sizeof buffer);
  WebRequest request{};
  request.method = "GET";
  request.path = "/metrics";
  request.client = "192.0.2.7";
  WebResponse response;
  locked.Handle(request, &out, &response);
  EXPECT_EQ(response.status, 401) << "configured to need a login";
}

TEST_F(RoutesTest, TheUserReadsAndIsRefusedEveryChange) {
  const Answer login = LogIn("kiwi");
  ASSERT_EQ(login.status, 200) << login.body;
  EXPECT_NE(login.cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(login.cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_NE(login.body.find("\"role\":\"user\""), std::string::npos);
  // The login body reports true, so the stored password fields still hold a factory password.
  EXPECT_NE(login.body.find("\"factoryPassword\":true"), std::string::npos);
  EXPECT_EQ(Send("GET", "/api/overview").status, 200);
  const Answer string = Send("GET", "/api/string", "", "1");
  EXPECT_EQ(string.status, 200);
  EXPECT_NE(string.body.find("\"voltage\":\"13.511 V\""), std::string::npos) << string.body;
  EXPECT_EQ(Send("GET", "/api/string", "", "9").status, 404);
  EXPECT_EQ(Send("GET", "/api/string", "", "x").status, 404);
  EXPECT_EQ(Send("GET", "/api/settings").status, 403);
  // Kept to prove that the refused POST left the limit in shared memory as it was, not only that
  // it answered 403.
  const int16_t before = ptrZulBatBatteryVoltageAP[JarRow(1, 1)].intHIHI;
  EXPECT_EQ(Send("POST", "/api/settings/limits", "string=1&jar=1&property=voltage&hihi=14").status,
            403);
  EXPECT_EQ(ptrZulBatBatteryVoltageAP[JarRow(1, 1)].intHIHI, before);
  const Answer csv = Send("GET", "/readings.csv");
  EXPECT_EQ(csv.status, 200);
  // A label containing a comma is quoted in the CSV, and each row ends in CRLF.
  EXPECT_NE(csv.body.find("1,2,\"String 1, Jar 2\",-,22,1800,-2,sensor fault\r\n"),
            std::string::npos)
      << csv.body;
}

TEST_F(RoutesTest, TheAdministratorChangesWithTheSessionsCsrfTokenOnly) {
  ASSERT_EQ(LogIn("otter").status, 200);
  const std::string limits = "string=1&jar=1&property=voltage&hihi=14.25&hihiOn=1";
  const std::string good = csrf_;
  csrf_.clear();
  EXPECT_EQ(Send("POST", "/api/settings/limits", limits).status, 403) << "no token";
  // A token of the right length that is not this session's is refused just as a missing one is.
  csrf_ = std::string(kTokenChars, '0');
  EXPECT_EQ(Send("POST", "/api/settings/limits", limits).status, 403) << "another token";
  EXPECT_NE(ptrZulBatBatteryVoltageAP[JarRow(1, 1)].intHIHI, 1425);
  csrf_ = good;
  const Answer done = Send("POST", "/api/settings/limits", limits);
  EXPECT_EQ(done.status, 200) << done.body;
  // The POSTed 14.25 is stored as 1425.
  EXPECT_EQ(ptrZulBatBatteryVoltageAP[JarRow(1, 1)].intHIHI, 1425);
  EXPECT_EQ(
      Send("POST", "/api/settings/ipv4", "address=10.0.0.5&gateway=10.0.0.1&netmask=255.0.255.0")
          .status,
      400);
  // With tooLarge set the request gets 413 before its route or CSRF token is looked at.
  EXPECT_EQ(Send("POST", "/api/settings/limits", limits, nullptr, true).status, 413);
  // %zz is a bad escape, so decoding answers 400 before any limit is applied.
  EXPECT_EQ(Send("POST", "/api/settings/limits", "string=1&jar=%zz").status, 400);
  EXPECT_EQ(Send("POST", "/api/settings/nothing", "a=1").status, 404);
}

TEST_F(RoutesTest, AChangedPasswordEndsEverySession) {
  ASSERT_EQ(LogIn("otter").status, 200);
  EXPECT_EQ(
      Send("POST", "/api/settings/password", "which=user&password=wren4&confirm=wren4").status,
      200);
  // Clear ended the administrator's own session too, so the next read needs a new login.
  EXPECT_EQ(Send("GET", "/api/overview").status, 401);
  EXPECT_EQ(LogIn("kiwi").status, 401);
  // The refused old password started a one-second wait for this address; moving the clock past it
  // lets the new password through.
  now_ += 10;
  EXPECT_EQ(LogIn("wren4").status, 200);
}

TEST_F(RoutesTest, WrongPasswordsWaitLongerEachTimeAndExpiredSessionsAreRefused) {
  EXPECT_EQ(LogIn("nope").status, 401);
  const Answer held = LogIn("otter");
  EXPECT_EQ(held.status, 429) << "even the right password waits out the delay";
  // The first failure waits 1 s; Failed doubles the wait for each further failure up to
  // kLongestLoginWaitSeconds.
  EXPECT_EQ(held.retryAfter, 1u);
  now_ += 1;
  EXPECT_EQ(LogIn("nope").status, 401);
  // The refused attempt during the wait was not counted, so this follows the second failure and
  // waits 2 s.
  EXPECT_EQ(LogIn("otter").retryAfter, 2u);
  now_ += 2;
  ASSERT_EQ(LogIn("otter").status, 200);
  EXPECT_EQ(Send("GET", "/api/overview").status, 200);
  // One second past the idle limit since the overview read, which was the session's last use, so
  // Find drops the session.
  now_ += kSessionIdleSeconds + 1;
  EXPECT_EQ(Send("GET", "/api/overview").status, 401);
}

TEST_F(RoutesTest, LogoutNeedsTheTokenAndEndsTheSession) {
  ASSERT_EQ(LogIn("kiwi").status, 200);
  const std::string good = csrf_;
  csrf_.clear();
  EXPECT_EQ(Send("POST", "/api/logout").status, 403);
  csrf_ = good;
  const Answer out = Send("POST", "/api/logout");
  EXPECT_EQ(out.status, 200);
  EXPECT_NE(out.cookie.find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(Send("GET", "/api/overview").status, 401);
}

// A setup file not in force is said on every page, whatever else is shown.
TEST_F(RoutesTest, TheOverviewSaysWhenASetupFileIsHeld) {
  ASSERT_EQ(LogIn("kiwi").status, 200);
  struct Case {
    uint8_t held;
    const char* says;
  } cases[] = {
      {kSetupNotHeld, "\"setupHeld\":\"\""},
      {kSetupWaitsForSpace, "no space for the data files"},
      {kSetupNotStored, "holds its restart"},
  };
  for (const Case& c : cases) {
    // Written straight into shared volatile memory, and reset after the loop so later tests see
    // the default.
    ptrCommonVolatileMemory->ucSetupHeld = c.held;
    const Answer overview = Send("GET", "/api/overview");
    EXPECT_NE(overview.body.find(c.says), std::string::npos) << overview.body;
  }
  ptrCommonVolatileMemory->ucSetupHeld = kSetupNotHeld;
}
}  // namespace
