// Calendar time: the broken-down record, the SNMP DateAndTime octets and the text
// forms used on the console and in CSV log lines.
#pragma once

#include <cstdint>

struct DateAndTime {
  int64_t longNtpTime;    // seconds since 1900
  int64_t longPosixTime;  // seconds since 1970
  int16_t intYear;        // e.g. 2023
  int16_t intMonth;       // 1-12
  int16_t intDay;         // 1-31
  int16_t intHour;
  int16_t intMinute;
  int16_t intSecond;
  int16_t intDeciSecond;
  char charDirFromUtc;    // '+' east, '-' west
  int16_t intHrsFromUtc;
  int16_t intMinFromUtc;
};

constexpr int kEncodedDateAndTimeLength = 8;
constexpr int kTimeAndDateStringSize = 33;

// Seconds since 1970 (UTC).
int64_t GetUTCseconds();
int64_t GetUtcPOSIXtime();
// UTC seconds minus the system time zone's minutes-west (gettimeofday) × 60.
int64_t GetLocalPOSIXtime();

void GetLocalDateAndTime(DateAndTime* out);
void GetUTCDateAndTime(DateAndTime* out);
// Fills a calendar record from seconds since 1970; local = use the local zone.
void DateAndTimeFromPosix(int64_t seconds, bool local, DateAndTime* out);


// SNMP DateAndTime octets of the calendar (null = now, local): year high, year low,
// month, day, hour, minutes, seconds, deci-seconds (0). Returns 8.
int EncodeDateAndTime(uint8_t* octets, const DateAndTime* calendar);
// "%2d/%2d/%4d %2d:%2d:%2d" (month/day/year ...). text needs 20 bytes; returns 19.
int EncodedDateAndTimeToString(char* text, const uint8_t* octets);
// Local time as "MM/DD/YYYY,hh:mm:ss," (a CSV prefix); returns the end of the text.
char* CsvDateAndTime(char* text);
char* CsvDateAndTimeOf(char* text, const DateAndTime& calendar);
// "hh:mm:ss M-D-YYYY" of the calendar (null = now) in a process-wide buffer that the
// next call overwrites.
const char* TimeAndDateString(const DateAndTime* calendar);
// The same into the caller's text (kTimeAndDateStringSize bytes).
void GetTimeAndDateString(char* text, const DateAndTime* calendar);
// "MM/DD/YYYY hh:mm:ss".
void PrintDateAndTime(const DateAndTime* calendar);
void PrintDateAndTimeToBuffer(const DateAndTime* calendar, char* text, int size);
void DisplayTime();
int GetPresentSecond();
int GetPresentMinute();
int GetPresentHour();
