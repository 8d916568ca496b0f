/*
 * Prints bus request and reply bytes as hex-and-character lines, only while the console-debug
 * guard is free. Each Display entry goes through GuardedDump, which claims the guard with
 * StartTelnetDebug, writes through WriteBusDump with the current tick count and releases the
 * guard; a busy or disabled guard drops the dump silently. The Message variants first cap the
 * length at the buffer size.
 */
#include "common/log/bus_dump.h"

#include <cctype>

#include "common/log/console_debug.h"
#include "common/util/ticks.h"

namespace {

constexpr uint32_t kBytesPerLine = 20;

void GuardedDump(const char* label, const uint8_t* bytes, uint32_t count) {
  if (bytes == nullptr || StartTelnetDebug() == 0) return;
  WriteBusDump(ConsoleDebugGuard().telnetDebugPtr, label, bytes, count, get_ticks());
  StopTelnetDebug();
}

// Never past the message's own buffer, whatever length field a failed exchange left.
uint32_t Bounded(uint32_t count) {
  // A left-over length of 300, for example, prints only 256 bytes.
  return count > static_cast<uint32_t>(kMessageBufferSize) ? kMessageBufferSize : count;
}

}  // namespace

void WriteBusDump(FILE* out, const char* label, const uint8_t* bytes, uint32_t count,
                  uint32_t timeMs) {
  std::fprintf(out, "%s() %u bytes, %u ms\n\r", label, count, timeMs);
  for (uint32_t line = 0; line < count; line += kBytesPerLine) {
    const uint32_t end = line + kBytesPerLine < count ? line + kBytesPerLine : count;
    for (uint32_t i = line; i < end; ++i) std::fprintf(out, "%02X ", bytes[i]);
    // Pads a short last line with three spaces per missing byte so its character column lines up;
    // with 25 bytes, the second line has 5 bytes and 15 pads.
    for (uint32_t i = end; i < line + kBytesPerLine; ++i) std::fprintf(out, "   ");
    for (uint32_t i = line; i < end; ++i) {
      if (std::isprint(bytes[i])) {
        std::fprintf(out, " %c", bytes[i]);
      } else {
        std::fprintf(out, "..");
      }
    }
    std::fprintf(out, "\n\r");
  }
}

void DisplayRequest(const uint8_t* bytes, uint32_t count) {
  GuardedDump("DisplayRequest", bytes, count);
}

void DisplayResponse(const uint8_t* bytes, uint32_t count) {
  GuardedDump("DisplayResponse", bytes, count);
}

void DisplayRequestMessage(const Message* message) {
  if (message == nullptr) return;
  GuardedDump("DisplayRequestMessage", message->txBuffer, Bounded(message->adjustedTxLength));
}

void DisplayResponseMessage(const Message* message) {
  if (message == nullptr) return;
  GuardedDump("DisplayResponseMessage", message->rxBuffer, Bounded(message->actualRxLength));
}
