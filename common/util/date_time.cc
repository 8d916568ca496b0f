/*
 * Turns the system clock into the broken-down DateAndTime record and renders that record as SNMP
 * DateAndTime octets, console text and CSV prefixes. Seconds pass through BrokenDown, which uses
 * the reentrant localtime_r or gmtime_r, and Fill copies the result together with the NTP seconds
 * and the UTC offset. Formatters given a null calendar take the current local time from NowLocal.
 * Most text forms clamp each field to its printed width, so their lengths stay bounded whatever
 * the record holds.
 */
#include "common/util/date_time.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int64_t kNtpEpochOffset = 2208988800;  // 1900-01-01 to 1970-01-01

tm BrokenDown(int64_t seconds, bool local) {
  const time_t t = static_cast<time_t>(seconds);
  tm out{};
  if (local) {
    localtime_r(&t, &out);
  } else {
    gmtime_r(&t, &out);
  }
  return out;
}

void Fill(const tm& when, int64_t seconds, DateAndTime* out) {
  // Zeroing the record first leaves intDeciSecond at 0, since Fill never sets it.
  std::memset(out, 0, sizeof *out);
  out->longPosixTime = seconds;
  out->longNtpTime = seconds + kNtpEpochOffset;
  out->intYear = static_cast<int16_t>(when.tm_year + 1900);
  out->intMonth = static_cast<int16_t>(when.tm_mon + 1);
  out->intDay = static_cast<int16_t>(when.tm_mday);
  out->intHour = static_cast<int16_t>(when.tm_hour);
  out->intMinute = static_cast<int16_t>(when.tm_min);
  out->intSecond = static_cast<int16_t>(when.tm_sec);
  // tm_gmtoff is seconds east of UTC. An offset of -18000 gives '-', 5 hours and 0 minutes; 19800
  // gives '+', 5 hours and 30 minutes. Working on the magnitude keeps the remainder from going
  // negative.
  const long offset = when.tm_gmtoff;
  out->charDirFromUtc = offset < 0 ? '-' : '+';
  const long magnitude = offset < 0 ? -offset : offset;
  out->intHrsFromUtc = static_cast<int16_t>(magnitude / 3600);
  out->intMinFromUtc = static_cast<int16_t>((magnitude % 3600) / 60);
}

DateAndTime NowLocal() {
  DateAndTime now;
  GetLocalDateAndTime(&now);
  return now;
}

// Fields are clamped to what their text widths can show, so a corrupt record can
// never overflow a fixed-size text.
int Clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

int64_t GetUTCseconds() { return static_cast<int64_t>(time(nullptr)); }
int64_t GetUtcPOSIXtime() { return GetUTCseconds(); }

int64_t GetLocalPOSIXtime() {
  timeval now{};
  struct timezone zone {};
  gettimeofday(&now, &zone);
  // A zone 300 minutes west puts the result 18000 seconds behind the UTC seconds.
  return static_cast<int64_t>(now.tv_sec) - static_cast<int64_t>(zone.tz_minuteswest) * 60;
}

void DateAndTimeFromPosix(int64_t seconds, bool local, DateAndTime* out) {
  if (out == nullptr) return;
  Fill(BrokenDown(seconds, local), seconds, out);
}

void GetLocalDateAndTime(DateAndTime* out) { DateAndTimeFromPosix(GetUTCseconds(), true, out); }
void GetUTCDateAndTime(DateAndTime* out) { DateAndTimeFromPosix(GetUTCseconds(), false, out); }

int EncodeDateAndTime(uint8_t* octets, const DateAndTime* calendar) {
  // The calendar is copied, or the current local time is taken instead, so a null pointer is never
  // read.
  const DateAndTime when = calendar != nullptr ? *calendar : NowLocal();
  // The year goes big-endian over two bytes: 2023 is 0x07E7, giving 0x07 and then 0xE7. The octets
  // buffer must hold 8 bytes.
  const uint16_t year = static_cast<uint16_t>(when.intYear);
  octets[0] = static_cast<uint8_t>(year >> 8);
  octets[1] = static_cast<uint8_t>(year & 0xFF);
  octets[2] = static_cast<uint8_t>(when.intMonth);
  octets[3] = static_cast<uint8_t>(when.intDay);
  octets[4] = static_cast<uint8_t>(when.intHour);
  octets[5] = static_cast<uint8_t>(when.intMinute);
  octets[6] = static_cast<uint8_t>(when.intSecond);
  // The deci-second octet is always 0, and intDeciSecond is not read.
  octets[7] = 0;
  return kEncodedDateAndTimeLength;
}

int EncodedDateAndTimeToString(char* text, const uint8_t* octets) {
  const int year = (octets[0] << 8) | octets[1];
  // Each byte fits its two-digit field except the year, which fits four digits.
  std::snprintf(text, 20, "%2d/%2d/%4d %2d:%2d:%2d", Clamp(octets[2], 0, 99),
                Clamp(octets[3], 0, 99), Clamp(year, 0, 9999), Clamp(octets[4], 0, 99),
                Clamp(octets[5], 0, 99), Clamp(octets[6], 0, 99));
  // With clamping, each field takes exactly its width (2+1+2+1+4, then 1+2+1+2+1+2), so the text
  // is always 19 characters.
  return 19;
}

char* CsvDateAndTimeOf(char* text, const DateAndTime& when) {
  // Size 21 is the 20 characters of "MM/DD/YYYY,hh:mm:ss," plus the terminator. Clamped fields
  // keep `written` at 20, which the returned end relies on.
  const int written =
      std::snprintf(text, 21, "%02d/%02d/%04d,%02d:%02d:%02d,", Clamp(when.intMonth, 0, 99),
                    Clamp(when.intDay, 0, 99), Clamp(when.intYear, 0, 9999),
                    Clamp(when.intHour, 0, 99), Clamp(when.intMinute, 0, 99),
                    Clamp(when.intSecond, 0, 99));
  return text + written;
}

char* CsvDateAndTime(char* text) { return CsvDateAndTimeOf(text, NowLocal()); }

void GetTimeAndDateString(char* text, const DateAndTime* calendar) {
  const DateAndTime when = calendar != nullptr ? *calendar : NowLocal();
  // Once clamped, the longest result is "99:99:99 99-99-9999" at 19 characters, well inside the
  // 33-byte buffer.
  std::snprintf(text, kTimeAndDateStringSize, "%02d:%02d:%02d %d-%d-%04d",
                Clamp(when.intHour, 0, 99), Clamp(when.intMinute, 0, 99),
                Clamp(when.intSecond, 0, 99), Clamp(when.intMonth, 0, 99), Clamp(when.intDay, 0, 99),
                Clamp(when.intYear, 0, 9999));
}

const char* TimeAndDateString(const DateAndTime* calendar) {
  static char text[kTimeAndDateStringSize];
  GetTimeAndDateString(text, calendar);
  return text;
}

void PrintDateAndTimeToBuffer(const DateAndTime* calendar, char* text, int size) {
  // When any argument is rejected, the text is left untouched.
  if (calendar == nullptr || text == nullptr || size <= 0) return;
  // These fields are not clamped. Each is cast through uint16_t, so -1 prints as 65535, and
  // snprintf cuts the text to `size`.
  std::snprintf(text, static_cast<size_t>(size), "%02u/%02u/%04u %02u:%02u:%02u",
                static_cast<unsigned>(static_cast<uint16_t>(calendar->intMonth)),
                static_cast<unsigned>(static_cast<uint16_t>(calendar->intDay)),
                static_cast<unsigned>(static_cast<uint16_t>(calendar->intYear)),
                static_cast<unsigned>(static_cast<uint16_t>(calendar->intHour)),
                static_cast<unsigned>(static_cast<uint16_t>(calendar->intMinute)),
                static_cast<unsigned>(static_cast<uint16_t>(calendar->intSecond)));
}

void PrintDateAndTime(const DateAndTime* calendar) {
  char text[64];
  PrintDateAndTimeToBuffer(calendar, text, sizeof text);
  // With a null calendar the buffer was never written, so nothing is printed.
  if (calendar != nullptr) std::printf("%s", text);
}

void DisplayTime() {
  const time_t now = time(nullptr);
  char text[64];
  tm local{};
  localtime_r(&now, &local);
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Z %Y", &local);
  std::printf("DisplayTime() %s\n\r", text);
}

// Each of these reads the clock anew and returns one local-time field.
int GetPresentSecond() { return BrokenDown(GetUTCseconds(), true).tm_sec; }
int GetPresentMinute() { return BrokenDown(GetUTCseconds(), true).tm_min; }
int GetPresentHour() { return BrokenDown(GetUTCseconds(), true).tm_hour; }
