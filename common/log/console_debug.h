// Console-debug guard: keeps multi-line dumps of different modules from interleaving
// and lets the console output be switched off as a whole. Per process.
#pragma once

#include <cstdio>

struct ConsoleDebugState {
  int telnetInUse;        // 1 while a dump is being printed
  FILE* telnetDebugPtr;   // where dumps go; null = output disabled
  int telnetInitialized;  // Debug_Init has run
};

// Enables the guard: not in use, output to stdout.
void Debug_Init();
// 1 when the caller may print a dump now (the guard is then in use), 0 when output is
// disabled or another dump is in progress.
int StartTelnetDebug();
void StopTelnetDebug();
// True when dumps and optional messages may be printed at all.
bool ConsoleDebugEnabled();
// Redirects dump output; null disables it (the console is someone else's).
void SetConsoleDebugOutput(FILE* output);
const ConsoleDebugState& ConsoleDebugGuard();
// An optional message: printed only while console output is enabled.
void ConsoleTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
