// The web interface's requests on arbitrary input: the form and JSON decoders, then
// the whole answer of a logged-in administrator's change or read (query number,
// session cookie, CSRF header and body all taken from the input) over a small plant
// in memory. A decoder must accept only what it can hold whole, every answer must be
// a status with a body that fits, and a refused change must leave the model alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/db/index_table.h"
#include "common/model/battery_model.h"
#include "common/records/common_records.h"
#include "common/records/property_records.h"
#include "common/testing/local_database.h"
#include "web/request_decode.h"
#include "web/routes.h"

namespace {

bool FixedRandom(uint8_t* bytes, size_t count) {
  static uint32_t counter = 0;
  std::memset(bytes, 0, count);
  ++counter;
  std::memcpy(bytes, &counter, sizeof counter < count ? sizeof counter : count);
  return true;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckFields(const RequestFields& fields) {
  Check(fields.count >= 0 && fields.count <= kMaxRequestFields);
  for (int i = 0; i < fields.count; ++i) {
    Check(std::strlen(fields.field[i].name) < kMaxFieldName);
    Check(std::strlen(fields.field[i].value) < kMaxFieldValue);
  }
}

// The paths a request may name (the setup hand-off writes files: its parser has a
// target of its own).
const char* const kPaths[] = {"/api/settings/limits",
                              "/api/settings/site",
                              "/api/settings/ipv4",
                              "/api/settings/maintenance",
                              "/api/settings/password",
                              "/api/settings/testmail",
                              "/api/string",
                              "/api/overview",
                              "/api/alarms",
                              "/readings.csv",
                              "/metrics",
                              "/api/login",
                              "/api/logout",
                              "/nothing",
                              "/app.js"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const char* body = reinterpret_cast<const char*>(data + 2);
  const size_t length = size - 2;

  RequestFields fields;
  if (DecodeForm(body, length, &fields) == DecodeStatus::kOk) CheckFields(fields);
  if (DecodeJsonObject(body, length, &fields) == DecodeStatus::kOk) CheckFields(fields);

  static site_testing::LocalDatabase* db = nullptr;
  if (db == nullptr) {
    db = new site_testing::LocalDatabase;
    CreateBatteryString(1, 4, 12);
    std::memcpy(ptrCommonNonvolatileMemory->webPassword2, "otter", 6);
  }
  // A change of password by an earlier input must not lock the next one out.
  std::memset(ptrCommonNonvolatileMemory->webPassword2, 0, 32);
  std::memcpy(ptrCommonNonvolatileMemory->webPassword2, "otter", 6);
  WebRoutes routes(WebOptions{}, FixedRandom);
  static char buffer[256 * 1024];
  OutBuffer out(buffer, sizeof buffer);
  WebResponse response;
  WebRequest login{};
  login.method = "POST";
  login.path = "/api/login";
  login.body = "password=otter";
  login.bodyLength = 14;
  login.client = "fuzz";
  login.now = 1;
  routes.Handle(login, &out, &response);
  Check(response.status == 200);
  std::string token(response.setCookie + 4, kTokenChars);
  const std::string answer(out.data(), out.size());
  std::string csrf = answer.substr(answer.find("\"csrf\":\"") + 8, kTokenChars);

  // Byte 0: the path and method; byte 1: what of the session the request carries.
  WebRequest request{};
  request.method = (data[0] & 0x80) ? "POST" : "GET";
  request.path = kPaths[(data[0] & 0x7f) % (sizeof kPaths / sizeof kPaths[0])];
  const std::string text(body, length);
  request.query = (data[1] & 1) ? text.c_str() : "1";
  request.sessionToken = (data[1] & 2) ? text.c_str() : token.c_str();
  request.csrfToken = (data[1] & 4) ? text.c_str() : csrf.c_str();
  request.contentType = (data[1] & 8) ? "application/json" : "application/x-www-form-urlencoded";
  request.body = body;
  request.bodyLength = length;
  request.client = "fuzz";
  request.now = 2;
  const AnalogProperties before = ptrZulBatBatteryVoltageAP[0];
  out.Clear();
  WebResponse result;
  routes.Handle(request, &out, &result);
  Check(result.status >= 200 && result.status < 600);
  Check(!out.overflowed());
  if (result.status != 200)
    Check(std::memcmp(&before, &ptrZulBatBatteryVoltageAP[0], sizeof before) == 0);
  return 0;
}
