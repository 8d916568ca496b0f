/*
 * Turns a request body, either form-encoded or a flat JSON object, into a fixed table of bounded
 * name and value strings. Both decoders first empty the table, then add each field through
 * AddField, which refuses a repeated name and a full table. Each stops at the first problem with a
 * DecodeStatus that DecodeStatusText turns into a message. JSON numbers, true and false are stored
 * as their text and null as an empty string, so callers read every field through
 * RequestFields::Get as a string.
 */
#include "web/request_decode.h"

#include <cstring>

const char* RequestFields::Get(const char* name) const {
  for (int i = 0; i < count; ++i) {
    // The first matching name wins; AddField keeps names unique, so there is at most one.
    if (std::strcmp(field[i].name, name) == 0) return field[i].value;
  }
  return nullptr;
}

const char* DecodeStatusText(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::kOk: return "ok";
    case DecodeStatus::kTooManyFields: return "the request has more than 24 fields";
    case DecodeStatus::kNameTooLong: return "a field name is longer than 31 bytes";
    case DecodeStatus::kValueTooLong: return "a value is longer than 127 bytes";
    case DecodeStatus::kBadEscape: return "the request holds a malformed %-escape or a NUL byte";
    case DecodeStatus::kBadJson: return "the request is not a flat JSON object";
    case DecodeStatus::kDuplicateName: return "the request names a field twice";
  }
  return "the request cannot be read";
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends one byte to a field part, keeping room for the terminator.
bool Put(char* out, size_t capacity, size_t* used, char c) {
  // At most capacity - 1 bytes are stored so the part stays terminated; on failure the caller
  // picks which too-long status to return.
  if (*used + 1 >= capacity) return false;
  out[(*used)++] = c;
  out[*used] = '\0';
  return true;
}

DecodeStatus AddField(RequestFields* out, const char* name) {
  // The duplicate check comes first, so a repeated name is reported as such even when the table is
  // already full.
  if (out->Get(name) != nullptr) return DecodeStatus::kDuplicateName;
  if (out->count >= kMaxRequestFields) return DecodeStatus::kTooManyFields;
  RequestFields::Field& f = out->field[out->count++];
  std::memcpy(f.name, name, std::strlen(name) + 1);
  f.value[0] = '\0';
  return DecodeStatus::kOk;
}

}  // namespace

DecodeStatus DecodeForm(const char* body, size_t length, RequestFields* out) {
  out->count = 0;
  size_t i = 0;
  while (i < length) {
    char name[kMaxFieldName] = "";
    char value[kMaxFieldValue] = "";
    size_t nameUsed = 0, valueUsed = 0;
    bool inValue = false;
    // Each '&'-separated segment is one field; only the first raw '=' switches to the value, so
    // any later '=' stays in the value.
    for (; i < length && body[i] != '&'; ++i) {
      char c = body[i];
      if (c == '=' && !inValue) {
        inValue = true;
        continue;
      }
      // Decoding comes after the '=' test, so "%3D" in a name stays part of the name and "%2B"
      // gives a literal plus.
      if (c == '+') {
        c = ' ';
      } else if (c == '%') {
        // The escape needs two more bytes inside the body: "%4" at the end is refused, while "%41"
        // at the end gives "A".
        if (i + 2 >= length) return DecodeStatus::kBadEscape;
        const int high = HexDigit(body[i + 1]);
        const int low = HexDigit(body[i + 2]);
        if (high < 0 || low < 0) return DecodeStatus::kBadEscape;
        c = static_cast<char>(high * 16 + low);
        i += 2;
      }
      // A NUL, whether raw or from "%00", would cut the stored string short, so it is refused.
      if (c == '\0') return DecodeStatus::kBadEscape;
      if (inValue) {
        if (!Put(value, sizeof value, &valueUsed, c)) return DecodeStatus::kValueTooLong;
      } else if (!Put(name, sizeof name, &nameUsed, c)) {
        return DecodeStatus::kNameTooLong;
      }
    }
    if (i < length) ++i;                            // the '&'
    // Empty segments such as the middle of "a=1&&b=2" add nothing; "a" alone adds a field with an
    // empty value, and "=x" adds a field whose name is empty.
    if (nameUsed == 0 && valueUsed == 0) continue;  // "a=1&&b=2"
    const DecodeStatus added = AddField(out, name);
    if (added != DecodeStatus::kOk) return added;
    std::memcpy(out->field[out->count - 1].value, value, valueUsed + 1);
  }
  return DecodeStatus::kOk;
}

namespace {

struct JsonReader {
  const char* s;
  size_t length;
  size_t i = 0;

  void SkipSpace() {
    while (i < length && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool Take(char c) {
    SkipSpace();
    if (i < length && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // A JSON string into out (UTF-8; \u escapes of the basic plane, no NUL).
  DecodeStatus String(char* out, size_t capacity, DecodeStatus tooLong) {
    size_t used = 0;
    out[0] = '\0';
    // Take skips leading whitespace; running off the end before the closing quote falls through to
    // the bad-JSON return below.
    if (!Take('"')) return DecodeStatus::kBadJson;
    while (i < length) {
      char c = s[i++];
      if (c == '"') return DecodeStatus::kOk;
      // Raw control characters are refused inside a string; they must come escaped.
      if (static_cast<unsigned char>(c) < 0x20) return DecodeStatus::kBadJson;
      if (c == '\\') {
        if (i >= length) return DecodeStatus::kBadJson;
        const char e = s[i++];
        switch (e) {
          case '"':
          case '\\':
          case '/': c = e; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'u': {
            if (i + 4 > length) return DecodeStatus::kBadJson;
            unsigned code = 0;
            for (int k = 0; k < 4; ++k) {
              const int d = HexDigit(s[i + k]);
              if (d < 0) return DecodeStatus::kBadJson;
              code = code * 16 + static_cast<unsigned>(d);
            }
            i += 4;
            if (code == 0 || (code >= 0xd800 && code <= 0xdfff)) return DecodeStatus::kBadJson;
            char bytes[3];
            size_t n;
            if (code < 0x80) {
              bytes[0] = static_cast<char>(code);
              n = 1;
            } else if (code < 0x800) {
              bytes[0] = static_cast<char>(0xc0 | (code >> 6));
              bytes[1] = static_cast<char>(0x80 | (code & 0x3f));
              n = 2;
            } else {
              bytes[0] = static_cast<char>(0xe0 | (code >> 12));
              bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
              bytes[2] = static_cast<char>(0x80 | (code & 0x3f));
              n = 3;
            }
            for (size_t k = 0; k < n; ++k) {
              if (!Put(out, capacity, &used, bytes[k])) return tooLong;
            }
            continue;
          }
          default: return DecodeStatus::kBadJson;
        }
      }
      if (!Put(out, capacity, &used, c)) return tooLong;
    }
    return DecodeStatus::kBadJson;
  }
  // A number, true, false or null, kept as its text ("" for null).
  DecodeStatus Scalar(char* out, size_t capacity) {
    SkipSpace();
    size_t used = 0;
    out[0] = '\0';
    static const char* const kWords[] = {"true", "false", "null"};
    for (const char* word : kWords) {
      const size_t n = std::strlen(word);
      // Words match as a prefix, so "truex" takes "true" and leaves x behind, which then fails the
      // caller's next check.
      if (i + n <= length && std::strncmp(s + i, word, n) == 0) {
        i += n;
        if (word[0] != 'n') std::memcpy(out, word, n + 1);
        return DecodeStatus::kOk;
      }
    }
    // Any run of digits, signs, dots and e is kept as text without checking number grammar; a
    // nested object or array matches nothing here and is reported as bad JSON.
    while (i < length && (std::strchr("+-.eE", s[i]) != nullptr || (s[i] >= '0' && s[i] <= '9'))) {
      if (!Put(out, capacity, &used, s[i])) return DecodeStatus::kValueTooLong;
      ++i;
    }
    return used > 0 ? DecodeStatus::kOk : DecodeStatus::kBadJson;
  }
};

}  // namespace

DecodeStatus DecodeJsonObject(const char* body, size_t length, RequestFields* out) {
  out->count = 0;
  JsonReader r{body, length};
  if (!r.Take('{')) return DecodeStatus::kBadJson;
  if (!r.Take('}')) {
    do {
      char name[kMaxFieldName];
      DecodeStatus status = r.String(name, sizeof name, DecodeStatus::kNameTooLong);
      if (status != DecodeStatus::kOk) return status;
      if (!r.Take(':')) return DecodeStatus::kBadJson;
      char value[kMaxFieldValue];
      r.SkipSpace();
      status = (r.i < r.length && r.s[r.i] == '"')
                   ? r.String(value, sizeof value, DecodeStatus::kValueTooLong)
                   : r.Scalar(value, sizeof value);
      if (status != DecodeStatus::kOk) return status;
      status = AddField(out, name);
      if (status != DecodeStatus::kOk) return status;
      std::memcpy(out->field[out->count - 1].value, value, std::strlen(value) + 1);
    } while (r.Take(','));
    // An object that is neither empty nor closed after its last field is refused.
    if (!r.Take('}')) return DecodeStatus::kBadJson;
  }
  r.SkipSpace();
  // Only whitespace may follow the closing brace.
  return r.i == r.length ? DecodeStatus::kOk : DecodeStatus::kBadJson;
}
