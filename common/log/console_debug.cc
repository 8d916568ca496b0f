/*
 * Keeps one per-process guard record: Debug_Init enables it on stdout, StartTelnetDebug claims it
 * for one dump until StopTelnetDebug, and ConsoleTrace prints whenever output is enabled, without
 * checking the in-use flag.
 */
#include "common/log/console_debug.h"

#include <cstdarg>

namespace {
// Zeroed until Debug_Init runs, so all output stays off before then.
ConsoleDebugState g_guard = {0, nullptr, 0};
}

void Debug_Init() {
  g_guard.telnetInUse = 0;
  g_guard.telnetDebugPtr = stdout;
  g_guard.telnetInitialized = 1;
}

int StartTelnetDebug() {
  if (!ConsoleDebugEnabled() || g_guard.telnetInUse != 0) return 0;
  g_guard.telnetInUse = 1;
  return 1;
}

void StopTelnetDebug() { g_guard.telnetInUse = 0; }

bool ConsoleDebugEnabled() {
  return g_guard.telnetInitialized != 0 && g_guard.telnetDebugPtr != nullptr;
}

void SetConsoleDebugOutput(FILE* output) { g_guard.telnetDebugPtr = output; }

const ConsoleDebugState& ConsoleDebugGuard() { return g_guard; }

void ConsoleTrace(const char* format, ...) {
  if (!ConsoleDebugEnabled()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_guard.telnetDebugPtr, format, args);
  va_end(args);
}
