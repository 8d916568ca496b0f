/*
 * Builds the texts of the alarm and test e-mails into fixed buffers supplied by the caller, adding
 * every piece through Append so the text stays terminated and is cut once full. BuildAlarmSentence
 * reads OID components through C and picks one suffix by the table the OID names. It uses
 * StringValue or JarValue for a value and its unit, and GetDeviceString for remote devices.
 * BuildAlarmSubject puts a state word before that sentence. The two body builders share SiteLines
 * and TrailerLines, and ToSmtpLines turns a finished text into CR LF lines.
 */
#include "mibagent/mail/mail_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/util/csv_format.h"

namespace {

constexpr uint16_t kMakerEnterprise = 61937;
// The virtualStringMode value under which a virtual string number is printed as a character.
constexpr int kVirtualStringsCombined = 2;
// The text of the "Message from" line is written with this limit, its terminator
// included; a longer text is cut, but its line break is always kept, so the maker
// line that follows stays a line of its own.
constexpr size_t kMessageFromLimit = 36;

// Appends while room lasts; the text stays terminated.
void Append(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Append(char* out, size_t size, const char* format, ...) {
  const size_t used = std::strlen(out);
  // Returns when only the terminator would fit; the test is also true for size 0, so nothing is
  // written then.
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(out + used, size - used, format, args);
  va_end(args);
}

// Component n counted from 1, 0 beyond the OID.
unsigned C(const OID& oid, int n) {
  // Gives 0 for n beyond the OID's length or the array, so components can be compared without a
  // length check; a zero component and an absent one then look alike, which is why
  // BuildAlarmSentence also checks L.
  return n >= 1 && n <= oid.usOIDLength && n <= kMaxOidComponents ? oid.usOIDValue[n - 1] : 0;
}

// A decimal display routine writes "<number>," (or "NA,"); the unit takes the comma's place.
void AppendWithUnit(char* out, size_t size, char* (*display)(char*, uint16_t), uint16_t value,
                    const char* unit) {
  char number[kMaxCsvFieldLength + 1] = {};
  char* end = display(number, value);
  // Only a trailing comma is dropped, so a display of "NA," followed by " VDC" becomes "NA VDC".
  if (end > number && end[-1] == ',') end[-1] = '\0';
  Append(out, size, "%s%s", number, unit);
}

char* Signed3(char* text, uint16_t value) {
  // The raw 16-bit value is read as signed, so a value below zero prints with a minus.
  return Display3SignedDecimalPlaces(text, static_cast<int16_t>(value));
}

// Overwrites the trailing ", " of the suffix with two blanks.
void BlankTrailingComma(char* out) {
  const size_t used = std::strlen(out);
  if (used >= 2 && out[used - 2] == ',' && out[used - 1] == ' ') {
    out[used - 2] = ' ';
    out[used - 1] = ' ';
  }
}

// column is the OID's component 14; for any column but 6, 7 and 10 no value is printed, and the ",
// " that ended the suffix becomes two blanks.
void StringValue(char* out, size_t size, unsigned column, int16_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  switch (column) {
    case 6: AppendWithUnit(out, size, Display1DecimalPlace, v, " VDC"); break;
    case 7: AppendWithUnit(out, size, Signed3, v, " Amps"); break;
    case 10: AppendWithUnit(out, size, Display3DecimalPlaces, v, " VDC"); break;
    default: BlankTrailingComma(out); break;
  }
}

// Columns 8 and 13 print the signed value as an integer: column 8 with 25 appends " 25 C".
void JarValue(char* out, size_t size, unsigned column, int16_t value) {
  switch (column) {
    case 7:
      AppendWithUnit(out, size, Display2DecimalPlaces, static_cast<uint16_t>(value), " VDC");
      break;
    case 8: Append(out, size, " %d C", value); break;
    case 13: Append(out, size, " %d %%", value); break;
    default: BlankTrailingComma(out); break;
  }
}

void AppendDevice(char* out, size_t size, int entity) {
  char device[16];
  // An unknown entity gives an empty text, so nothing is appended.
  GetDeviceString(device, sizeof(device), entity);
  Append(out, size, "%s", device);
}

}  // namespace

// Subtracts each range's base: 113 gives ", RIM 3" and 132 gives ", FCS 2"; any other number
// leaves out empty when size allows.
void GetDeviceString(char* out, size_t size, int n) {
  if (n >= 111 && n <= 114) {
    std::snprintf(out, size, ", RIM %d", n - 110);
  } else if (n >= 121 && n <= 124) {
    std::snprintf(out, size, ", ROM %d", n - 120);
  } else if (n >= 131 && n <= 136) {
    std::snprintf(out, size, ", FCS %d", n - 130);
  } else if (n >= 141 && n <= 142) {
    std::snprintf(out, size, ", UGM %d", n - 140);
  } else if (size > 0) {
    out[0] = '\0';
  }
}

int BuildAlarmSentence(char* out, size_t size, const char* text, const OID& oid, int16_t value,
                       int virtualStringMode) {
  // A zero size leaves out untouched, because not even a terminator would fit.
  if (size == 0) return 0;
  out[0] = '\0';
  // Keeps at most 32 characters of the entry's text; a null text gives an empty start.
  Append(out, size, "%.*s", 32, text != nullptr ? text : "");
  const int L = oid.usOIDLength;
  // An OID outside the maker subtree gets the text alone.
  if (C(oid, 7) != kMakerEnterprise) return static_cast<int>(std::strlen(out));
  const unsigned c9 = C(oid, 9), c10 = C(oid, 10), c11 = C(oid, 11), c12 = C(oid, 12);
  const unsigned c13 = C(oid, 13), c14 = C(oid, 14), c15 = C(oid, 15), c16 = C(oid, 16);
  // The length checks make sure that component 15, and 16 for jars, is really in the OID rather
  // than C's 0 for an absent one.
  if (c11 == 4 && L > 14 && c12 == 3) {
    Append(out, size, ", String %u, ", c15);
    StringValue(out, size, c14, value);
  } else if (c11 == 4 && L > 14 && c12 == 6) {
    // In combined mode c15 is printed as the character with that code; otherwise it is printed as
    // a number.
    if (virtualStringMode == kVirtualStringsCombined) {
      Append(out, size, ", Virtual String %c, ", static_cast<char>(c15));
    } else {
      Append(out, size, ", Virtual String %u, ", c15);
    }
    StringValue(out, size, c14, value);
  } else if (c11 == 4 && L > 15 && c12 == 4) {
    Append(out, size, ", String %u, Jar %u, ", c15, c16);
    JarValue(out, size, c14, value);
  } else if (c11 == 4 && L > 15 && c12 == 7) {
    // Adding 64 turns virtual string 1 into 'A', 2 into 'B' and so on.
    Append(out, size, ", Virtual String %c, Jar %u, ", static_cast<char>(c15 + 64), c16);
    JarValue(out, size, c14, value);
  } else if (c11 == 5 && L > 14 && c12 == 1 && c13 == 1 && c14 == 1 && c15 == 1) {
    AppendDevice(out, size, static_cast<int>(C(oid, 17)));
  } else if (c11 == 5 && L > 14 && c12 == 1 && c13 == 4 && c14 == 1 && c15 == 1) {
    AppendDevice(out, size, static_cast<int>(C(oid, 17)));
  } else if (c10 == 2 && L > 11 && c11 == 1 && c12 == 1) {
    // A value other than 2 to 5 adds nothing, so the sentence is the text alone.
    switch (value) {
      case 2: Append(out, size, ", Major Alarm(s)"); break;
      case 3: Append(out, size, ", Minor Alarm(s)"); break;
      case 4: Append(out, size, ", Failed"); break;
      case 5: Append(out, size, ", Trouble"); break;
      default: break;
    }
  } else if (c10 == 2 && L > 11 && c11 == 1 && c12 == 3 && c13 == 1) {
    Append(out, size, ", Thermalink Group %d", static_cast<int>(c15));
  } else if (c10 == 2 && L > 11 && c11 == 1 && c12 == 4 && c13 == 1) {
    Append(out, size, ", Thermalink Group %d, Temperature %d", static_cast<int>(c15),
           static_cast<int>(c16));
  } else if (c9 == 2 && c10 == 1 && c11 == 1 && (c14 == 1 || c14 == 3)) {
    AppendDevice(out, size, static_cast<int>(c15));
  }
  return static_cast<int>(std::strlen(out));
}

int AlarmStringNumber(const OID& oid) {
  // Length 15 is needed for component 15 to exist; only tables 3 and 4 give a number.
  if (C(oid, 7) != kMakerEnterprise || C(oid, 11) != 4 || oid.usOIDLength < 15) return 0;
  const unsigned table = C(oid, 12);
  return table == 3 || table == 4 ? static_cast<int>(C(oid, 15)) : 0;
}

const char* AlarmSubjectWord(int32_t state) {
  switch (state) {
    case 1: return "Restored";
    case 2: return "New HIHI";
    case 3: return "New HI";
    case 4: return "New LO";
    case 5: return "New LOLO";
    case 6: return "New Major";
    case 7: return "New Minor";
    default: return "";
  }
}

void BuildAlarmSubject(char* out, size_t size, int32_t state, const char* sentence) {
  // An unknown state gives an empty word, which leaves a leading blank: " Alarm - " and then the
  // sentence.
  std::snprintf(out, size, "%s Alarm - %s", AlarmSubjectWord(state), sentence);
}

namespace {

void SiteLines(char* out, size_t size, const MailSiteFacts& facts) {
  if (facts.siteName != nullptr) Append(out, size, "\nSite Name: %s \n", facts.siteName);
  Append(out, size, "Location: %s \n", facts.location != nullptr ? facts.location : "");
}

void TrailerLines(char* out, size_t size, const MailSiteFacts& facts) {
  if (facts.siteName != nullptr) {
    // The line holds at most 35 characters. "\nMessage from " and " Site Controller by" take 33 of
    // them, so with a site name over two characters the end of the line is cut. The LF appended
    // after it is always kept.
    char line[kMessageFromLimit];
    std::snprintf(line, sizeof(line), "\nMessage from %s Site Controller by", facts.siteName);
    Append(out, size, "%s\n", line);
  }
  Append(out, size, "Arvane Instruments, LLC.\r\n");
}

}  // namespace

void BuildAlarmBody(char* out, size_t size, const char* subject, const char* timeText,
                    const MailSiteFacts& facts, int logRow, int logIndex) {
  // Cleared first, so the whole buffer, not only the written part, is free of old bytes.
  std::memset(out, 0, size);
  Append(out, size, "\r\n%s \n", subject);
  Append(out, size, "\nAlarm Time %s\n", timeText);
  SiteLines(out, size, facts);
  if (facts.stringName != nullptr) Append(out, size, "String Name: %s \n", facts.stringName);
  Append(out, size, "\nDetailed information is available at: http://%s/ \n", facts.ipv4);
  // logRow and logIndex let the mail be matched to its alarm-log entry.
  Append(out, size, "\nDo not reply to this email.     [ref r:%d i:%d]", logRow, logIndex);
  TrailerLines(out, size, facts);
}

void BuildTestBody(char* out, size_t size, const char* subject, const char* timeText,
                   const MailSiteFacts& facts) {
  std::memset(out, 0, size);
  Append(out, size, "\r\n%s \n", subject);
  Append(out, size, "\nTest Time %s\n", timeText);
  SiteLines(out, size, facts);
  Append(out, size, "\nDetailed information is available at: http://%s/ \n", facts.ipv4);
  Append(out, size, "\nDo not reply to this email.");
  TrailerLines(out, size, facts);
}

// A size of 0 writes nothing and returns 0; any other size keeps one byte for the terminator.
size_t ToSmtpLines(char* out, size_t size, const char* text) {
  if (size == 0) return 0;
  size_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') {
      // A CR LF pair counts as one line end, while a lone CR or a lone LF each becomes its own CR
      // LF.
      if (*p == '\r' && p[1] == '\n') ++p;
      // A line end is written whole or not at all: "a\nb" needs size 5 to come out as "a\r\nb",
      // length 4; with size 4 it stops at "a\r\n".
      if (n + 2 >= size) break;
      out[n++] = '\r';
      out[n++] = '\n';
    } else {
      if (n + 1 >= size) break;
      out[n++] = *p;
    }
  }
  out[n] = '\0';
  return n;
}
