/*
 * Parses battery specification text into a fixed table of up to 128 model rows, finds a row by
 * model name, and turns a row's current-to-cutoff columns into a run time for a given current.
 * ParseBatterySpecs fills whatever table it is given. LoadBatterySpecsFile runs stat on the file
 * and reads it into a static buffer only when its identity changed or the load is forced. It
 * parses into a staging table and copies that over the table in force only after the whole text
 * passed, so a refused file leaves the earlier table in place.
 */
#include "main/battery_specs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/log/handle_error.h"
#include "common/platform/site_root.h"

// Ties the column count to the minutes table, so every current column has a time to store in
// iRunTimeAtCurrent and to interpolate with.
static_assert(sizeof(kSpecDischargeMinutes) / sizeof(kSpecDischargeMinutes[0]) == kSpecColumns,
              "one discharge time per column");

namespace {

constexpr int kFixedFields = 5;  // model, cells per jar, Ah, life, admittance
// The longest accepted line is 5 fixed fields plus 17 currents, 22 fields in all; a 23rd field is
// refused.
constexpr int kMaxFields = kFixedFields + kSpecColumns;

// ASCII-only folding: bytes outside A..Z, non-ASCII included, compare as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive equality of two whole strings: the loop stops at the first end, and the final
// test holds only if both ended together, so "OK-1" equals "ok-1" but not "OK-12".
bool SameText(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
  }
  return *a == *b;
}

// Case-insensitive substring test: each start position in haystack is tried, and a match needs all
// n bytes of needle before haystack ends, e.g. "lv2" is found at position 0 of "LV2-800".
bool ContainsText(const char* haystack, const char* needle) {
  const size_t n = std::strlen(needle);
  for (const char* h = haystack; *h != '\0'; ++h) {
    size_t i = 0;
    while (i < n && h[i] != '\0' && Lower(h[i]) == Lower(needle[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

// One field of a line, spaces trimmed at both ends.
struct Field {
  const char* begin;
  size_t length;
};

// Trailing carriage returns go too, so CRLF lines parse like LF lines; a field of blanks becomes
// length 0.
Field Trim(const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
  return {begin, static_cast<size_t>(end - begin)};
}

// A whole number 0..max; an empty field is 0 when `emptyIsZero`.
bool ReadNumber(Field f, uint32_t max, bool emptyIsZero, uint16_t* out) {
  // Empty writes 0 either way and only the result says whether that is allowed, so an empty fixed
  // field is refused while an empty current is an unused column.
  if (f.length == 0) {
    *out = 0;
    return emptyIsZero;
  }
  uint32_t value = 0;
  for (size_t i = 0; i < f.length; ++i) {
    const char c = f.begin[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after every digit, so value never exceeds max*10+9 and cannot wrap; with max 32767,
    // "40000" passes 4000 and fails at the fifth digit.
    if (value > max) return false;
  }
  *out = static_cast<uint16_t>(value);
  return true;
}

int Refuse(BatterySpecsProblem* problem, const char* fileName, int line, const char* what) {
  problem->line = line;
  if (line > 0) {
    std::snprintf(problem->text, sizeof(problem->text), "%s line %d: %s", fileName, line, what);
  } else {
    std::snprintf(problem->text, sizeof(problem->text), "%s: %s", fileName, what);
  }
  return -1;
}

const char* const kFixedNames[kFixedFields] = {"model", "cells per jar", "amp-hour rating",
                                               "expected life", "specified admittance"};

}  // namespace

// Walks [text, text+size) line by line without needing a terminating NUL, and the last line may
// lack a newline. out->count grows only after a row passed every check, so on refusal the rows
// before the bad line stay filled.
int ParseBatterySpecs(const char* text, size_t size, const char* fileName, BatterySpecsTable* out,
                      BatterySpecsProblem* problem) {
  out->count = 0;
  problem->line = 0;
  problem->text[0] = '\0';
  if (size > kBatterySpecsMaxBytes) return Refuse(problem, fileName, 0, "longer than 40000 bytes");
  const char* const end = text + size;
  int lineNumber = 0;
  for (const char* line = text; line < end;) {
    ++lineNumber;
    const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (lineEnd == nullptr) lineEnd = end;
    const char* next = lineEnd < end ? lineEnd + 1 : end;
    // A NUL anywhere in a line, a comment line included, refuses the file with that line's number.
    if (std::memchr(line, '\0', static_cast<size_t>(lineEnd - line)) != nullptr) {
      return Refuse(problem, fileName, lineNumber, "not text (a NUL byte)");
    }
    const Field whole = Trim(line, lineEnd);
    // Skipped lines are still counted, so reported line numbers match the file.
    if (whole.length == 0 || whole.begin[0] == '#') {
      line = next;
      continue;
    }
    Field fields[kMaxFields];
    int count = 0;
    // Splits on every comma with no quoting; empty fields between commas stay as length 0, and the
    // limit is checked before each store so fields cannot overrun.
    for (const char* f = whole.begin;;) {
      const char* comma = static_cast<const char*>(
          std::memchr(f, ',', static_cast<size_t>(whole.begin + whole.length - f)));
      const char* fieldEnd = comma != nullptr ? comma : whole.begin + whole.length;
      if (count == kMaxFields) return Refuse(problem, fileName, lineNumber, "more than 17 currents");
      fields[count++] = Trim(f, fieldEnd);
      if (comma == nullptr) break;
      f = comma + 1;
    }
    // Exactly 5 fields passes here but then fails the any-current check below.
    if (count < kFixedFields) {
      return Refuse(problem, fileName, lineNumber,
                    "fewer than the five fields model, cells per jar, amp-hours, life, admittance");
    }
    // Counted only for rows about to be stored, so comments do not count and the 129th model line
    // is refused.
    if (out->count == kMaxBatterySpecs) return Refuse(problem, fileName, lineNumber, "more than 128 models");
    BatterySpecs& spec = out->specs[out->count];
    // Zeroing gives the model name its terminator after memcpy and leaves unread columns and
    // iAmphoursAtCurrent at 0.
    std::memset(&spec, 0, sizeof(spec));
    const Field model = fields[0];
    // Trimmed length must be 2..32 so the 33-byte buffer keeps its NUL.
    if (model.length < 2 || model.length >= kBatteryModelBytes) {
      return Refuse(problem, fileName, lineNumber, "a model name of 2 to 32 characters is needed");
    }
    std::memcpy(spec.cBatteryModel, model.begin, model.length);
    uint16_t* const fixed[kFixedFields - 1] = {&spec.usCellsPerJar, &spec.usAmpHourRating,
                                               &spec.usExpectedLifeYears, &spec.usSpecifiedAdmittance};
    for (int i = 1; i < kFixedFields; ++i) {
      if (!ReadNumber(fields[i], 65535, false, fixed[i - 1])) {
        char what[96];
        std::snprintf(what, sizeof(what), "%s is not a whole number 0..65535", kFixedNames[i]);
        return Refuse(problem, fileName, lineNumber, what);
      }
    }
    bool anyCurrent = false;
    // Only columns present on the line are read; a line with 3 currents leaves columns 3..16 at 0.
    for (int i = kFixedFields; i < count; ++i) {
      const int column = i - kFixedFields;
      // The string discharge current is a signed 16-bit number of amperes.
      if (!ReadNumber(fields[i], 32767, true, &spec.usDischargeCurrentToCutoff[column])) {
        char what[96];
        std::snprintf(what, sizeof(what), "current %d (%d min) is not a whole number of amperes 0..32767",
                      column + 1, kSpecDischargeMinutes[column]);
        return Refuse(problem, fileName, lineNumber, what);
      }
      if (spec.usDischargeCurrentToCutoff[column] != 0) anyCurrent = true;
      // The time is stored even for an empty column, so a nonzero current, not the time, marks a
      // used column.
      spec.iRunTimeAtCurrent[column] = kSpecDischargeMinutes[column];
    }
    if (!anyCurrent) return Refuse(problem, fileName, lineNumber, "no current to cutoff given");
    // Duplicates compare whole names case-insensitively against every row already kept.
    for (int k = 0; k < out->count; ++k) {
      if (SameText(out->specs[k].cBatteryModel, spec.cBatteryModel)) {
        char what[96];
        std::snprintf(what, sizeof(what), "model %s named twice", spec.cBatteryModel);
        return Refuse(problem, fileName, lineNumber, what);
      }
    }
    ++out->count;
    line = next;
  }
  return 0;
}

// The query must be contained in the table's name, not the reverse, so "lv2" finds "LV2-800"; with
// several matches the earliest row in file order wins.
const BatterySpecs* FindBatterySpecs(const BatterySpecsTable& table, const char* model) {
  if (model == nullptr || std::strlen(model) < 2) return nullptr;
  for (int k = 0; k < table.count; ++k) {
    if (ContainsText(table.specs[k].cBatteryModel, model)) return &table.specs[k];
  }
  return nullptr;
}

// Picks P1 with a current at or below the request and P2 at or above it, then follows the line
// through them. In a table whose currents fall column by column, a and b end as the two
// highest-current used columns and c and d as the two lowest, for extrapolation above and below
// the table.
int32_t RunTime_GetStringRunTimeFromBatterySpecs(const BatterySpecs& specs, int32_t current) {
  const uint16_t* amps = specs.usDischargeCurrentToCutoff;
  // Columns, -1 for none. B counts as current 0 and C as above every current while
  // they are none, so that the first two columns fill both pairs.
  int a = -1, b = -1, c = -1, d = -1, p1 = -1, p2 = -1;
  for (int i = 0; i < kSpecColumns; ++i) {
    if (amps[i] == 0) continue;
    if (b < 0 || amps[i] > amps[b]) {
      b = a;
      a = i;
    }
    if (c < 0 || amps[i] < amps[c]) {
      c = d;
      d = i;
    }
    // Example for ZX12-100 at 50 A: p2 moves up to column 7 (66 A, 60 min), and p1 stops the loop
    // at column 8 (38 A, 120 min).
    if (amps[i] >= current) p2 = i;
    if (amps[i] <= current) {
      p1 = i;
      if (b >= 0) break;
    }
  }
  // Nothing at or below the current: use the lowest pair, e.g. at 2 A c is column 15 (10 A, 600
  // min) and d is column 16 (5 A, 1200 min).
  if (p1 < 0) {
    p1 = c;
    p2 = d;
  }
  // Nothing at or above the current: use the top pair, a as P1 and b as P2.
  if (p2 < 0) {
    p1 = a;
    p2 = b;
  }
  if (p1 < 0 || p2 < 0) {
    // A table of a single current: its time, whatever the current.
    const int only = p1 >= 0 ? p1 : (p2 >= 0 ? p2 : a);
    return only >= 0 ? kSpecDischargeMinutes[only] : 0;
  }
  const int64_t t1 = kSpecDischargeMinutes[p1], t2 = kSpecDischargeMinutes[p2];
  const int64_t i1 = amps[p1], i2 = amps[p2];
  int64_t slope = 1;
  // Slope is minutes per ampere times 1000, so integer division keeps three decimals. Equal times
  // mean P1 and P2 are one column holding exactly the current, so current - i2 is 0 and the result
  // is t2.
  if (t2 != t1) {
    // Two columns of one current (a table with a repeated value) say nothing about
    // the slope: the time of P2 stands.
    slope = i2 != i1 ? (t2 - t1) * 1000 / (i2 - i1) : 0;
  }
  // At 50 A: slope (60-120)*1000/(66-38) = -2142, then 60 + 34272/1000 = 94 minutes. At 2 A: slope
  // -120000, then 1200 + 360 = 1560.
  const int64_t runTime = t2 + slope * (current - i2) / 1000;
  // Far above the table the line goes negative: 5000 A gives 1 - 44 = -43, returned as 0.
  if (runTime < 0) return 0;
  return runTime > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(runTime);
}

// ----- the file -----

namespace {

// The table lookups read; replaced only by a whole copy of g_staging after a successful parse.
BatterySpecsTable g_inForce;
BatterySpecsTable g_staging;
// One byte beyond the largest allowed file, so a completely filled buffer proves the file too
// long.
char g_text[kBatterySpecsMaxBytes + 1];

// What the last look saw: a changed file is read again, an unchanged one is not, and a
// refusal is reported once per change.
struct FileIdentity {
  bool seen = false;
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {0, 0};
};
// Updated before the file is read, so a file that failed to read or parse is not tried again until
// its device, inode, size or time changes, or a load is forced.
FileIdentity g_identity;

// Two absent files count as the same, so a missing file is reported once rather than on every
// call.
bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  if (a.present != b.present) return false;
  if (!a.present) return true;
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

}  // namespace

const BatterySpecsTable& BatterySpecsInForce() { return g_inForce; }

void ResetBatterySpecsForTest() {
  g_inForce.count = 0;
  g_identity = FileIdentity();
}

int LoadBatterySpecsFile(bool force) {
  char path[512];
  if (!platform::SitePath(kBatterySpecsFile, path)) return -1;
  FileIdentity now;
  now.seen = true;
  struct stat st;
  if (stat(path, &st) == 0) {
    now.present = true;
    now.device = st.st_dev;
    now.inode = st.st_ino;
    now.size = st.st_size;
    now.modified = st.st_mtim;
  }
  if (!force && g_identity.seen && SameIdentity(now, g_identity)) return 0;
  // A file missing at the first look is silent unless forced; one that disappears later is
  // reported once.
  const bool firstLook = !g_identity.seen;
  g_identity = now;
  if (!now.present) {
    // No file: no model is known. Said once, not on every pass.
    if (!firstLook || force) HandleError(-1, "Battery spec file", kBatterySpecsFile, "LoadBatterySpecsFile()");
    return -1;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HandleError(errno, "Battery spec file open", kBatterySpecsFile, "LoadBatterySpecsFile()");
  size_t size = 0;
  bool tooLong = false;
  while (true) {
    // Reading stops when the buffer is full; the parse then gets size 40001 and refuses with the
    // length message.
    if (size == sizeof(g_text)) {
      tooLong = true;
      break;
    }
    const ssize_t n = read(fd, g_text + size, sizeof(g_text) - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return HandleError(error, "Battery spec file read", kBatterySpecsFile, "LoadBatterySpecsFile()");
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  close(fd);
  BatterySpecsProblem problem;
  const int status = ParseBatterySpecs(g_text, tooLong ? kBatterySpecsMaxBytes + 1 : size,
                                       kBatterySpecsFile, &g_staging, &problem);
  if (status != 0) {
    HandleError(-1, "Battery spec file", problem.text, "LoadBatterySpecsFile()");
    std::printf("LoadBatterySpecsFile() refused, %d models of the file before stay in force\n\r",
                g_inForce.count);
    return -1;
  }
  // The whole table is copied, unused rows included.
  std::memcpy(&g_inForce, &g_staging, sizeof(g_inForce));
  std::printf("LoadBatterySpecsFile() %d battery models\n\r", g_inForce.count);
  return 1;
}
