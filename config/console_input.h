// Console input of the configuration menus: numbers, texts, yes/no and enable/disable
// answers, IPv4 and IPv6 addresses. Every helper reads whole lines from the streams
// the caller passes (the serial console, a terminal, or a script in the tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/records/sentinels.h"

struct ConsoleStreams {
  FILE* in;
  FILE* out;
  FILE* echo;  // where typed characters are echoed (null: the terminal echoes them)
  int ended;   // 1 once the input has run out
};

// stdin and stdout, no echo.
ConsoleStreams StandardConsole();

constexpr int kIntegerInputLength = 9;
constexpr int kStringInputLength = 99;
constexpr int kNoAnswer = 255;

// Reads one line (its line end dropped) and keeps at most size - 1 characters; the rest
// of a longer line is read and dropped. The count kept, or -1 at the end of input.
int ReadConsoleLine(ConsoleStreams& io, char* buffer, size_t size);

// Up to 9 digits. kNoValue for an empty line or (with "Input Error? - Invalid
// Character") a line with anything but digits.
int GetInteger(ConsoleStreams& io);
// Up to 99 printable characters into text (at least 100 bytes); lowered when lower is
// not 0. The length, or -1 (with "Invalid Character, Try Again: ") for another
// character or at the end of input.
int GetString(ConsoleStreams& io, char* text, int lower);
// 1 for y/Y.
int AreYouSure(ConsoleStreams& io);
// 1 for e/E, 0 for d/D, kNoAnswer otherwise; present is shown in the question.
int GetEnableOrDisable(ConsoleStreams& io, const char* present);
// 1 for s/S, 0 for m/M, kNoAnswer otherwise.
int GetSNTPOrManual(ConsoleStreams& io, const char* present);
void WaitForAnyKey(ConsoleStreams& io);

// Four octets separated by '.' or ' ', or "None" for 0.0.0.0. 0, or -1 with the
// reason printed to out (may be null).
int ExtractIPv4addressFromString(const char* text, uint8_t address[4], FILE* out);
// An IPv6 address with an optional "/prefix"; a missing or empty prefix, or one of 128
// or more, gives 64. 0 or -1.
int ExtractIPv6addressFromString(const char* text, uint8_t address[16], int* prefix, FILE* out);
// 0 when the two addresses of `length` bytes are the same, else 1.
int CompareIPs(const uint8_t* a, const uint8_t* b, int length);
// Shows the present address and asks for a new one until it parses; an empty line
// keeps the present one. 1 when a new address was confirmed and stored, else 0.
int GetIPv4address(ConsoleStreams& io, uint8_t address[4]);
int GetIPv6address(ConsoleStreams& io, uint8_t address[16], int* prefix);
