/*
 * Turns the text of a setup file into SetupSettings, and records problems in a SetupReport.
 * ParseSetupFile first refuses a file as a whole if the text is not terminated or if CheckFile
 * finds a size, byte, line, marker or limit-block problem. It then uses one Reader to fill the
 * controller, string, jar, split and thermal settings. Each value comes from the first line that
 * carries its key and from a numbered comma column. A malformed or out-of-range value is reported
 * and left not given, so the apply step keeps the present setting. Last, ReportSkippedLines
 * reports each key line that was not read.
 */
#include "config/setup_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Parallel to SetupControllerSettings::services: ReadController reads entry i into services[i],
// and ApplyController logs it under the same key.
const char* const kSetupServiceKeys[kSetupServices] = {"#snmp,",  "#tftp,", "#telnet,", "#web,",
                                                       "#debug,", "#log,",  "#dnp3,"};

namespace {

// Controller keys carry their value in column 9 of their line; #cmena is read from column 1
// instead.
constexpr int kControllerColumn = 9;  // controller keys of the first section
// Example: parent 2 reads its split limit blocks, enables and #SCC from column 11, and its #add,
// #SAABA and #SAAC from column 4, while string 2 itself uses column 2.
constexpr int kSplitLimitColumn = 9;  // + parent: split strings' limit blocks and enables
constexpr int kSplitValueColumn = 2;  // + parent: their other values
constexpr int kAnyNumberMax = 32000;

// A number key: its text, decimal places and accepted range (in file units times
// 10^decimals).
struct NumberKey {
  const char* key;
  int decimals;
  // Compared with the scaled value: #add has one decimal, so a file value of 12.5 is checked as
  // 125 against 0..32000.
  int16_t min, max;
};

// A limit block key and the decimal places of its values.
struct LimitKey {
  const char* key;
  int decimals;
};

// Discrete alarm enables: 1 disabled, 2 major, 3 minor.
constexpr int16_t kEnableMin = 1;
constexpr int16_t kEnableMax = 3;

// Indexed by block number b in ReadString and ReadSplit, so the order of the entries decides which
// limit block each key fills.
const LimitKey kStringLimitKeys[kStringLimitBlocks] = {
    {"#SV,", 1}, {"#SDE,", 3}, {"#SF,", 0}, {"#SDC,", 0}, {"#SR,", 1}};
const char* const kStringDiscreteKeys[kStringDiscretes] = {"#SDA", "#SSC", "#SAAA"};
const LimitKey kJarLimitKeys[kJarLimitBlocks] = {{"#JV,", 2}, {"#JT,", 0}, {"#JA,", 0}};
const LimitKey kThermalLimitKey = {"#CMT,", 1};

const NumberKey kJarsKey = {"#jars", 0, 0, kSetupJarsMax};
const NumberKey kTypeKey = {"#type", 0, 0, kAnyNumberMax};
// Voltage class 1 or 2; any other value is refused and the class is left as it is.
const NumberKey kVoltKey = {"#volt", 0, 1, 2};
const NumberKey kAddKey = {"#add", 1, 0, kAnyNumberMax};
const NumberKey kEqKey = {"#eq", 0, 0, kAnyNumberMax};
const NumberKey kBlockThresholdKey = {"#SAABA", 0, 0, kSetupJarsMax};
const NumberKey kAdmittanceThresholdKey = {"#SAAC", 0, -100, 100};
// 0 is accepted: ApplyFloatSensor then creates the unit without a communication alarm.
const NumberKey kFloatSensorKey = {"#SCC", 0, 0, kEnableMax};
const NumberKey kInitKey = {"#init", 0, 0, kAnyNumberMax};
const NumberKey kElectrolyteWarningKey = {"#JEW", 0, kEnableMin, kEnableMax};
const NumberKey kElectrolyteLowKey = {"#JEL", 0, kEnableMin, kEnableMax};
const NumberKey kJarsPerSubstringKey = {"#jss", 0, 0, kSetupJarsMax};
const NumberKey kSubstringsKey = {"#sss", 0, 0, kSetupSubstringsMax};

// Thermal group monitoring keys, in the order of SetupThermalGroupKey and
// SetupThermalCommonKey. Group keys take the group's column (1, 2); the others column
// 1, #CMSSA columns 1 to 4.
const NumberKey kThermalGroupKeys[] = {
    {"#cmge", 0, 1, 2},   {"#cmgar", 0, 1, 4},  {"#cmgai", 0, 1, 6},  {"#cmgjtr", 0, 1, 4},
    {"#cmgjt1", 0, 1, 6}, {"#cmgjt2", 0, 1, 6}, {"#cmgjt3", 0, 1, 6}, {"#cmgjt4", 0, 1, 6},
    {"#cmgjt5", 0, 1, 6}, {"#cmgcbr", 0, 1, 4}, {"#cmgcbo", 0, 1, 4}, {"#cmbs", 0, 1, 2},
};
const NumberKey kThermalCommonKeys[] = {
    {"#cemdt", 1, kSetupLimitMin, kSetupLimitMax},
    {"#cefcl", 3, kSetupLimitMin, kSetupLimitMax},
    {"#ceal", 0, kEnableMin, kEnableMax},
    {"#trtsd", 0, 0, kAnyNumberMax},
    {"#trmdt", 1, kSetupLimitMin, kSetupLimitMax},
    {"#trfcl", 3, kSetupLimitMin, kSetupLimitMax},
    {"#tral", 0, kEnableMin, kEnableMax},
    {"#batsd", 0, 0, kAnyNumberMax},
    {"#bamdt", 1, kSetupLimitMin, kSetupLimitMax},
    {"#bafcc", 0, kSetupLimitMin, kSetupLimitMax},
    {"#bafcb", 0, kSetupLimitMin, kSetupLimitMax},
    {"#baal", 0, kEnableMin, kEnableMax},
    {"#CMRIC", 0, kEnableMin, kEnableMax},
    {"#CMTSC", 0, kEnableMin, kEnableMax},
    {"#CMROC", 0, kEnableMin, kEnableMax},
    {"#CMCMC", 0, kEnableMin, kEnableMax},
    {"#CMCTC", 0, kEnableMin, kEnableMax},
    {"#CMAA", 0, 0, kAnyNumberMax},
    {"#CMEN", 0, 0, kAnyNumberMax},
};
// A key added to a table but not to its enum, or the other way round, fails to compile.
static_assert(sizeof(kThermalGroupKeys) / sizeof(kThermalGroupKeys[0]) == kThermalGroupKeyCount,
              "one group key per SetupThermalGroupKey");
static_assert(sizeof(kThermalCommonKeys) / sizeof(kThermalCommonKeys[0]) == kThermalCommonKeyCount,
              "one common key per SetupThermalCommonKey");
const NumberKey kThermalStatusKey = {"#CMSSA", 0, kEnableMin, kEnableMax};

// Indexed by slot number, which is also the line offset after the block's key line that Limits
// reads.
const char* const kLimitSlotNames[kLimitSlots] = {"HIHI", "HI", "LO", "LOLO", "deadband", "enable"};

// Prints a fixed-point number of the file ("-2.25" for -225 with 2 places).
void FormatFixed(char* out, size_t size, int value, int decimals) {
  // With leading zeros, 205 with 2 places gives scale 100 and "2.05" through the zero-padded %0*d;
  // 5 with 1 place gives "0.5".
  if (decimals <= 0) {
    std::snprintf(out, size, "%d", value);
    return;
  }
  int scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const int magnitude = (value < 0 ? -value : value) % 100000;
  std::snprintf(out, size, "%s%d.%0*d", value < 0 ? "-" : "", magnitude / scale, decimals & 3,
                magnitude % scale);
}

// The column's text as written, for messages: up to its comma or line end.
void ColumnText(const char* column, char* out, size_t size) {
  // Copies at most 12 characters and never more than size - 1; bytes outside printable ASCII
  // become '?'.
  size_t n = 0;
  for (const char* p = column;
       *p != '\0' && *p != ',' && *p != '\r' && *p != '\n' && n + 1 < size && n < 12; ++p) {
    out[n++] = (*p >= 0x20 && *p < 0x7F) ? *p : '?';
  }
  out[n] = '\0';
}

// A number and nothing else up to the column's end: "4O" is a typing error, not 4.
bool WellFormedNumber(const char* column) {
  // Spaces may come before and after the sign, and digits after a point are optional. The column
  // must then end in a comma, a line end, '$' or the string end: "-4.50 ," passes, ".5" does not.
  const char* p = column;
  while (*p == ' ') ++p;
  if (*p == '-') ++p;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return *p == ',' || *p == '\r' || *p == '\n' || *p == '$' || *p == '\0';
}

// Sends every refusal to one report and keeps no other state, so the Read functions may call it in
// any order.
class Reader {
 public:
  Reader(const char* text, SetupReport* report) : text_(text), report_(report) {}

  // The number in `column` (null: not given), checked against the key's range.
  SetupNumber NumberAt(const char* key, const char* what, const char* column, int decimals, int min,
                       int max) {
    // This default, not-given number is returned on every refusal, so the apply step leaves the
    // setting as it is.
    SetupNumber number;
    if (column == nullptr) return number;
    NumberRead read;
    const int16_t value = GetShortValue(column, decimals, &read);
    const int line = LineNumberOf(text_, column);
    char written[16];
    ColumnText(column, written, sizeof(written));
    switch (read) {
      // An empty column is simply not given and is not reported.
      case NumberRead::kEmpty: return number;
      case NumberRead::kNotNumber:
        report_->Add(SetupProblemKind::kValueRefused, key, line,
                     "%s '%s' is not a number; left as it is", what, written);
        return number;
      case NumberRead::kOverflow:
        report_->Add(SetupProblemKind::kValueRefused, key, line,
                     "%s '%s' is too large for %d decimal place(s); left as it is", what, written,
                     decimals);
        return number;
      case NumberRead::kNumber: break;
    }
    // The whole column is checked as well, so text after the digits refuses a value even when
    // GetShortValue returned kNumber.
    if (!WellFormedNumber(column)) {
      report_->Add(SetupProblemKind::kValueRefused, key, line,
                   "%s '%s' is not a number; left as it is", what, written);
      return number;
    }
    // Both bounds are printed in file units: for #add, 0 and 32000 print as 0.0 and 3200.0.
    if (value < min || value > max) {
      char low[16], high[16];
      FormatFixed(low, sizeof(low), min, decimals);
      FormatFixed(high, sizeof(high), max, decimals);
      report_->Add(SetupProblemKind::kValueRefused, key, line,
                   "%s '%s' is outside %s..%s; left as it is", what, written, low, high);
      return number;
    }
    number.value = value;
    number.line = line;
    return number;
  }

  // Column `column` of the line of the key's first occurrence.
  SetupNumber Column(const NumberKey& key, int column, char stop = '\0') {
    // Controller keys pass stop '$', which FindSetupKey receives as true. Only the first
    // occurrence is read, and a missing key or column gives a not-given number without a report.
    const char* match = FindSetupKey(text_, key.key, stop == '$');
    if (match == nullptr) return SetupNumber();
    return NumberAt(key.key, "value", SkipValues(match, column), key.decimals, key.min, key.max);
  }

  SetupText Text(const char* key, int column, const char* from) {
    SetupText text;
    const char* match = FindSetupKey(from, key, false);
    if (match == nullptr) return text;
    const char* value = SkipValues(match, column);
    if (value == nullptr) return text;
    ExtractString(value, text.text, sizeof(text.text));
    // Only a non-empty text counts as given, so an empty column leaves the current text.
    text.given = text.text[0] != '\0';
    text.line = LineNumberOf(text_, value);
    return text;
  }

  // Column `column` of the six lines after the key's line.
  SetupLimits Limits(const LimitKey& key, int column) {
    SetupLimits limits;
    const char* line = FindSetupKey(text_, key.key, false);
    if (line == nullptr) return limits;
    // Slot n is read from the n-th line after the key line; the loop stops at the end of the text,
    // leaving the later slots not given.
    for (int slot = 0; slot < kLimitSlots; ++slot) {
      line = NextSetupLine(line);
      if (line == nullptr || *line == '\0') break;
      int min = kSetupLimitMin, max = kSetupLimitMax, decimals = key.decimals;
      // The deadband and the enable start at 0. The enable has no decimals whatever the block has:
      // #JV limits have two places, its enable none.
      if (slot == kLimitDeadband) min = 0, max = kSetupDeadbandMax;
      if (slot == kLimitEnable) min = 0, max = kSetupEnableMaskMax, decimals = 0;
      limits.slot[slot] =
          NumberAt(key.key, kLimitSlotNames[slot], SkipValues(line, column), decimals, min, max);
    }
    return limits;
  }

  const char* text() const { return text_; }
  SetupReport* report() const { return report_; }

 private:
  const char* text_;
  SetupReport* report_;
};

void Refuse(SetupReport* report, const char* key, int line, const char* why) {
  report->Add(SetupProblemKind::kFileRefused, key, line, "%s", why);
}

// The checks that refuse a file as a whole. True when it passed.
bool CheckFile(const char* text, size_t length, SetupReport* report) {
  char why[112];
  if (length == 0) {
    Refuse(report, "", 0, "the file is empty");
    return false;
  }
  if (length > kSetupFileMaxBytes) {
    std::snprintf(why, sizeof(why), "the file is %zu bytes long, at most %zu are read", length,
                  kSetupFileMaxBytes);
    Refuse(report, "", 0, why);
    return false;
  }
  int line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Among control bytes only tab, CR and LF are allowed; bytes from 0x80 up pass.
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
      std::snprintf(why, sizeof(why), "byte 0x%02X is not text: a binary file, not a setup file",
                    c);
      Refuse(report, "", line, why);
      return false;
    }
    // A line may hold at most kSetupLineMaxBytes bytes, its LF included, because the check runs
    // before the LF resets lineStart.
    if (i - lineStart >= static_cast<size_t>(kSetupLineMaxBytes)) {
      std::snprintf(why, sizeof(why), "the line is longer than %d bytes", kSetupLineMaxBytes);
      Refuse(report, "", line, why);
      return false;
    }
    if (c == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  // length is at least 1 here, so text[length - 1] is in range.
  if (text[length - 1] != '\n') {
    Refuse(report, "", line, "the last line has no line end: the file is cut short");
    return false;
  }
  const char* sectionEnd = FirstSectionEnd(text);
  const char* marker = std::strstr(text, kSetupFileMarker);
  // A marker that appears only after the first '$' also refuses the file.
  if (marker == nullptr || marker >= sectionEnd) {
    std::snprintf(why, sizeof(why), "no '%s' before the first '$': not a setup file",
                  kSetupFileMarker);
    Refuse(report, "", 0, why);
    return false;
  }
  bool whole = true;
  // A block is whole when six non-empty lines follow its key line; a block whose key is absent is
  // not checked.
  auto checkBlock = [&](const LimitKey& key) {
    const char* match = FindSetupKey(text, key.key, false);
    if (match == nullptr) return;
    const char* next = match;
    int lines = 0;
    while (lines < kLimitSlots && (next = NextSetupLine(next)) != nullptr && *next != '\0') ++lines;
    if (lines < kLimitSlots) {
      std::snprintf(why, sizeof(why),
                    "the limit block has %d of its %d lines: the file is cut short", lines,
                    kLimitSlots);
      Refuse(report, key.key, LineNumberOf(text, match), why);
      whole = false;
    }
  };
  for (const LimitKey& key : kStringLimitKeys) checkBlock(key);
  for (const LimitKey& key : kJarLimitKeys) checkBlock(key);
  checkBlock(kThermalLimitKey);
  return whole;
}

// Every key of the file as its line starts (up to the first comma), and whether it is
// read in the first section only.
struct KnownKey {
  const char* name;
  bool firstSectionOnly;
};
// Entries carry no comma because the token compared is cut at the first comma. firstSectionOnly
// marks the keys that ReadController reads with stop '$'.
const KnownKey kKnownKeys[] = {
    {"#sn", false},     {"#sl", false},     {"#si", false},     {"#vst", true},
    {"#csdis", true},   {"#csmaj", true},   {"#csmin", true},   {"#cmena", true},
    {"#snmp", true},    {"#tftp", true},    {"#telnet", true},  {"#web", true},
    {"#debug", true},   {"#log", true},     {"#dnp3", true},    {"#n1", false},
    {"#n2", false},     {"#jars", false},   {"#type", false},   {"#volt", false},
    {"#add", false},    {"#eq", false},     {"#SV", false},     {"#SDE", false},
    {"#SF", false},     {"#SDC", false},    {"#SR", false},     {"#SDA", false},
    {"#SSC", false},    {"#SAAA", false},   {"#SAABA", false},  {"#SAAC", false},
    {"#SCC", false},    {"#init", false},   {"#JV", false},     {"#JT", false},
    {"#JA", false},     {"#JEW", false},    {"#JEL", false},    {"#jss", false},
    {"#sss", false},    {"#cmge", false},   {"#cmgar", false},  {"#cmgai", false},
    {"#cmgjtr", false}, {"#cmgjt1", false}, {"#cmgjt2", false}, {"#cmgjt3", false},
    {"#cmgjt4", false}, {"#cmgjt5", false}, {"#cmgcbr", false}, {"#cmgcbo", false},
    {"#cmbs", false},   {"#CMT", false},    {"#cemdt", false},  {"#cefcl", false},
    {"#ceal", false},   {"#trtsd", false},  {"#trmdt", false},  {"#trfcl", false},
    {"#tral", false},   {"#batsd", false},  {"#bamdt", false},  {"#bafcc", false},
    {"#bafcb", false},  {"#baal", false},   {"#CMRIC", false},  {"#CMTSC", false},
    {"#CMROC", false},  {"#CMCMC", false},  {"#CMCTC", false},  {"#CMSSA", false},
    {"#CMAA", false},   {"#CMEN", false},
};
constexpr int kKnownKeyCount = static_cast<int>(sizeof(kKnownKeys) / sizeof(kKnownKeys[0]));

// Reports every key line that is not read: an unknown key, a repeated key (the first
// is read), a first-section key after the first section. Nothing goes unnoticed.
void ReportSkippedLines(const char* text, SetupReport* report) {
  const char* sectionEnd = FirstSectionEnd(text);
  // Holds the line of the first read occurrence of each known key; 0 means none yet, since line
  // numbers start at 1.
  int firstLine[kKnownKeyCount] = {};
  int number = 0;
  for (const char* line = text; *line != '\0';) {
    ++number;
    const char* end = std::strchr(line, '\n');
    const char* next = end != nullptr ? end + 1 : line + std::strlen(line);
    // Lines that do not start with '#' are never reported; a token over 15 characters is cut and
    // then matches no known key.
    if (*line == '#') {
      char token[16];
      size_t n = 0;
      for (const char* p = line;
           p < next && *p != ',' && *p != '\r' && *p != '\n' && n + 1 < sizeof(token); ++p) {
        token[n++] = (*p >= 0x20 && *p < 0x7F) ? *p : '?';
      }
      token[n] = '\0';
      int k = 0;
      while (k < kKnownKeyCount && std::strcmp(kKnownKeys[k].name, token) != 0) ++k;
      if (k == kKnownKeyCount) {
        report->Add(SetupProblemKind::kSkipped, token, number,
                    "not a key of the setup file; the line is skipped");
      } else if (kKnownKeys[k].firstSectionOnly && line >= sectionEnd) {
        report->Add(SetupProblemKind::kSkipped, token, number,
                    "read only before the first '$' line; the line is skipped");
      } else if (firstLine[k] != 0) {
        report->Add(SetupProblemKind::kSkipped, token, number,
                    "repeated; the first one (line %d) is read, this line is skipped",
                    firstLine[k]);
      } else {
        firstLine[k] = number;
      }
    }
    line = next;
  }
}

void ReadController(Reader& reader, SetupControllerSettings* c) {
  const char* text = reader.text();
  // Each of these three is looked for from the one before, over the whole text.
  const char* from = text;
  c->alias = reader.Text("#sn,", 1, from);
  // Example: a #sl line above the #sn line is not found, because its search starts at the #sn
  // match.
  if (const char* match = FindSetupKey(from, "#sn,", false)) from = match;
  c->location = reader.Text("#sl,", 1, from);
  if (const char* match = FindSetupKey(from, "#sl,", false)) from = match;
  // The key includes its nine commas, and the value starts right after them; sizeof counts the
  // terminator, hence the - 1.
  static const char kIntervalKey[] = "#si,,,,,,,,,";
  if (const char* match = FindSetupKey(from, kIntervalKey, false)) {
    c->measurementInterval = reader.NumberAt(kIntervalKey, "admittance interval",
                                             match + sizeof(kIntervalKey) - 1, 0, 0, kAnyNumberMax);
  }
  // #vst keeps the wide range here; ApplyController turns unknown modes into disabled.
  c->virtualStringMode = reader.Column({"#vst,", 0, 0, kAnyNumberMax}, kControllerColumn, '$');
  c->statusDischarge =
      reader.Column({"#csdis,", 0, kEnableMin, kEnableMax}, kControllerColumn, '$');
  c->statusMajor = reader.Column({"#csmaj,", 0, kEnableMin, kEnableMax}, kControllerColumn, '$');
  c->statusMinor = reader.Column({"#csmin,", 0, kEnableMin, kEnableMax}, kControllerColumn, '$');
  c->thermalMonitoring = reader.Column({"#cmena,", 0, 0, 1}, 1, '$');
  for (int i = 0; i < kSetupServices; ++i) {
    c->services[i] = reader.Column({kSetupServiceKeys[i], 0, 0, 1}, kControllerColumn, '$');
  }
}

void ReadString(Reader& reader, int s, SetupStringSettings* string) {
  char nameKey[8];
  // '0' + s gives the digit for strings 1 to 9: string 2 reads #n2,.
  std::snprintf(nameKey, sizeof(nameKey), "#n%c,", '0' + s);
  string->name = reader.Text(nameKey, 1, reader.text());
  string->jars = reader.Column(kJarsKey, s);
  string->type = reader.Column(kTypeKey, s);
  string->voltageClass = reader.Column(kVoltKey, s);
  string->dischargeThreshold = reader.Column(kAddKey, s);
  string->equalize = reader.Column(kEqKey, s);
  for (int b = 0; b < kStringLimitBlocks; ++b) {
    string->limits[b] = reader.Limits(kStringLimitKeys[b], s);
  }
  for (int d = 0; d < kStringDiscretes; ++d) {
    string->discrete[d] = reader.Column({kStringDiscreteKeys[d], 0, kEnableMin, kEnableMax}, s);
  }
  string->blockThreshold = reader.Column(kBlockThresholdKey, s);
  string->admittanceThreshold = reader.Column(kAdmittanceThresholdKey, s);
  string->floatSensor = reader.Column(kFloatSensorKey, s);
}

void ReadJars(Reader& reader, int s, SetupJarSettings* jars) {
  jars->initialAdmittance = reader.Column(kInitKey, s);
  for (int b = 0; b < kJarLimitBlocks; ++b) jars->limits[b] = reader.Limits(kJarLimitKeys[b], s);
  jars->electrolyteWarning = reader.Column(kElectrolyteWarningKey, s);
  jars->electrolyteLow = reader.Column(kElectrolyteLowKey, s);
}

void ReadSplit(Reader& reader, int p, SetupSplitSettings* split) {
  split->jarsPerSubstring = reader.Column(kJarsPerSubstringKey, p);
  split->substrings = reader.Column(kSubstringsKey, p);
  split->dischargeThreshold = reader.Column(kAddKey, p + kSplitValueColumn);
  for (int b = 0; b < kStringLimitBlocks; ++b) {
    split->limits[b] = reader.Limits(kStringLimitKeys[b], p + kSplitLimitColumn);
  }
  for (int d = 0; d < kStringDiscretes; ++d) {
    split->discrete[d] =
        reader.Column({kStringDiscreteKeys[d], 0, kEnableMin, kEnableMax}, p + kSplitLimitColumn);
  }
  split->blockThreshold = reader.Column(kBlockThresholdKey, p + kSplitValueColumn);
  split->admittanceThreshold = reader.Column(kAdmittanceThresholdKey, p + kSplitValueColumn);
  split->floatSensor = reader.Column(kFloatSensorKey, p + kSplitLimitColumn);
}

// Reads and checks every thermal key.
void ReadThermal(Reader& reader, SetupThermalSettings* thermal) {
  // Group g (0-based here) reads column g + 1; the common keys all come from column 1, and the
  // status enables from columns 1 up.
  for (int g = 0; g < kSetupThermalGroups; ++g) {
    for (int k = 0; k < kThermalGroupKeyCount; ++k) {
      thermal->group[g][k] = reader.Column(kThermalGroupKeys[k], g + 1);
    }
  }
  for (int k = 0; k < kThermalCommonKeyCount; ++k) {
    thermal->common[k] = reader.Column(kThermalCommonKeys[k], 1);
  }
  for (int c = 0; c < kSetupThermalStatusEnables; ++c) {
    thermal->statusEnable[c] = reader.Column(kThermalStatusKey, c + 1);
  }
  // The single #CMT block supplies one limit block per column: block b comes from column b + 1.
  for (int b = 0; b < kThermalLimitBlocks; ++b) {
    thermal->limits[b] = reader.Limits(kThermalLimitKey, b + 1);
  }
}

}  // namespace

// ApplyThermal skips the system and the groups when this is false.
bool SetupThermalSettings::AnyGiven() const {
  for (const auto& columns : group) {
    for (const SetupNumber& number : columns) {
      if (number.Given()) return true;
    }
  }
  for (const SetupNumber& number : common) {
    if (number.Given()) return true;
  }
  for (const SetupNumber& number : statusEnable) {
    if (number.Given()) return true;
  }
  for (const SetupLimits& block : limits) {
    if (block.AnyGiven()) return true;
  }
  return false;
}

bool SetupLimits::AnyGiven() const {
  for (const SetupNumber& number : slot) {
    if (number.Given()) return true;
  }
  return false;
}

void SetupReport::Add(SetupProblemKind kind, const char* key, int line, const char* format, ...) {
  // refused is set before the capacity check, so a file refusal is never lost to a full report;
  // problems past kSetupMaxProblems are only counted in dropped.
  if (kind == SetupProblemKind::kFileRefused) refused = true;
  if (count >= kSetupMaxProblems) {
    ++dropped;
    return;
  }
  SetupProblem& problem = problems[count++];
  problem.kind = kind;
  // The key and text are cut to their fields; a null key is stored as empty.
  std::snprintf(problem.key, sizeof(problem.key), "%s", key != nullptr ? key : "");
  problem.line = line;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(problem.text, sizeof(problem.text), format, arguments);
  va_end(arguments);
}

// Returns 0 with the settings filled, or -1 when the file is refused as a whole; per-value
// problems do not change the result.
int ParseSetupFile(const char* text, size_t length, SetupSettings* settings, SetupReport* report) {
  *settings = SetupSettings();
  // The settings are reset first, so a refused file gives settings where nothing is given.
  // text[length] must be NUL because the key searches run over the C string.
  if (text == nullptr || text[length] != '\0') {
    Refuse(report, "", 0, "the text is not terminated");
    return -1;
  }
  // A refused file gets no skipped-line report.
  if (!CheckFile(text, length, report)) return -1;
  Reader reader(text, report);
  ReadController(reader, &settings->controller);
  // Each string number reads its string, jar and split settings into 0-based array slots.
  for (int s = 1; s <= kSetupStrings; ++s) {
    ReadString(reader, s, &settings->strings[s - 1]);
    ReadJars(reader, s, &settings->jars[s - 1]);
    ReadSplit(reader, s, &settings->splits[s - 1]);
  }
  ReadThermal(reader, &settings->thermal);
  // After the refusals, which matter more when the report is full.
  ReportSkippedLines(text, report);
  return 0;
}
