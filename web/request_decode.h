// The bodies of the page's requests, decoded into a fixed list of named text fields:
// HTML forms (application/x-www-form-urlencoded) and flat JSON objects of strings,
// numbers and booleans. Both refuse what does not fit rather than cut it, so a value
// is never taken in part. The HTTP framing itself (headers, query string, cookies) is
// the server library's.
#pragma once

#include <cstddef>

constexpr int kMaxRequestFields = 24;
constexpr size_t kMaxFieldName = 32;    // bytes of a name, terminator included
constexpr size_t kMaxFieldValue = 128;  // bytes of a value, terminator included

struct RequestFields {
  int count = 0;
  struct Field {
    char name[kMaxFieldName];
    char value[kMaxFieldValue];
  } field[kMaxRequestFields];

  // The value of `name`, or nullptr when the request has no such field.
  const char* Get(const char* name) const;
};

enum class DecodeStatus {
  kOk,
  kTooManyFields,
  kNameTooLong,
  kValueTooLong,
  kBadEscape,     // a '%' not followed by two hex digits, or a NUL byte
  kBadJson,       // not one flat JSON object
  kDuplicateName  // the same name twice: which one would count is not obvious
};

// Words for the answer page: "a value is longer than 127 bytes".
const char* DecodeStatusText(DecodeStatus status);

DecodeStatus DecodeForm(const char* body, size_t length, RequestFields* out);
DecodeStatus DecodeJsonObject(const char* body, size_t length, RequestFields* out);
