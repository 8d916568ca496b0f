/*
 * Sends the panel's three 16-bit words either by bit-banging data, clock and latch lines on PIO
 * controller B, or by writing them as one text line to a file under the site root, from which
 * ReadRecordedPanel reads them back. ShiftOutPanel makes no choice of its own: it calls the
 * current platform's panelShiftOut hook, whose signature ClockOutPanel and RecordPanel both share.
 * The recorded file is replaced through a temporary file and a rename.
 */
#include "common/platform/front_panel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/platform/pio.h"
#include "common/platform/platform.h"
#include "common/platform/site_root.h"

namespace platform {
namespace {

// One mask for the three lines, so each enable step below is a single register write.
constexpr uint32_t kPanelLines = kPanelDataLine | kPanelClockLine | kPanelLatchLine;

// SODR raises and CODR lowers only the bits in `line`; every other pin of controller B keeps its
// level.
void Line(const Hardware_Map* pio, uint32_t line, bool high) {
  PioWrite(pio, kPioControllerB, high ? kPioSODR : kPioCODR, line);
}

}  // namespace

int ShiftOutPanel(const Hardware_Map* pio, const uint16_t (&words)[kPanelWords]) {
  const Platform& platform = CurrentPlatform();
  // A platform without a panel hook shifts nothing and reports -1.
  if (platform.panelShiftOut == nullptr) return -1;
  return platform.panelShiftOut(pio, words, kPanelWords);
}

int ClockOutPanel(const Hardware_Map* pio, const uint16_t* words, int count) {
  // An unmapped page fails before any line is touched.
  if (!HardwareMapOpen(pio)) return -1;
  // The lines are put under PIO control and made outputs before any of them is moved.
  PioWrite(pio, kPioControllerB, kPioPER, kPanelLines);
  PioWrite(pio, kPioControllerB, kPioOER, kPanelLines);
  // Clock and latch start low, so the first high write on each is a real rising edge.
  Line(pio, kPanelClockLine | kPanelLatchLine, false);
  // The last word goes first, most significant bit first. With count 3, bit 15 of words[2] enters
  // first and bit 0 of words[0] enters last, taking 48 clock pulses in all.
  for (int w = count - 1; w >= 0; --w) {
    for (int bit = 15; bit >= 0; --bit) {
      Line(pio, kPanelDataLine, ((words[w] >> bit) & 1) != 0);
      // Data is set before the clock rises, and the clock goes back low so the next bit gets its
      // own rising edge.
      Line(pio, kPanelClockLine, true);
      Line(pio, kPanelClockLine, false);
    }
  }
  // One latch pulse after all 48 bits, so the outputs change once per update.
  Line(pio, kPanelLatchLine, true);
  Line(pio, kPanelLatchLine, false);
  return 0;
}

int RecordPanel(const Hardware_Map*, const uint16_t* words, int count) {
  // The file format holds exactly three words; any other count is refused.
  if (count != kPanelWords) return -1;
  char path[512];
  char temporary[520];
  if (!SitePath(kSimulatedPanelPath, path)) return -1;
  char directory[512];
  // The parent directory is created first. A failure here is not checked, and it shows up as the
  // open below failing.
  std::snprintf(directory, sizeof directory, "%s", path);
  if (char* slash = std::strrchr(directory, '/')) *slash = '\0';
  MakeDirectories(directory);
  // The temporary file sits beside the target so the rename stays within one directory. Its buffer
  // is 520 bytes against 512 for the path, leaving room for ".new".
  std::snprintf(temporary, sizeof temporary, "%s.new", path);
  char text[48];
  // Each uint16_t prints as exactly four hex digits, so the line is always 21 characters (3 × 6 +
  // 2 spaces + newline), well inside 48.
  const int n = std::snprintf(text, sizeof text, "0x%04X 0x%04X 0x%04X\n", words[0], words[1], words[2]);
  const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // A short write counts as a failure, just like an error.
  const bool written = write(fd, text, static_cast<size_t>(n)) == n;
  close(fd);
  // A reader sees the old words or the new ones, never half a line.
  if (!written || rename(temporary, path) != 0) {
    unlink(temporary);
    return -1;
  }
  return 0;
}

bool ReadRecordedPanel(uint16_t (&words)[kPanelWords]) {
  char path[512];
  if (!SitePath(kSimulatedPanelPath, path)) return false;
  // "e" opens with close-on-exec (a glibc mode flag).
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return false;
  unsigned w[kPanelWords] = {};
  // %x accepts the 0x prefix that RecordPanel writes. Fewer than three fields leave `got` short
  // and the words untouched.
  const int got = std::fscanf(file, "%x %x %x", &w[0], &w[1], &w[2]);
  std::fclose(file);
  if (got != kPanelWords) return false;
  for (int i = 0; i < kPanelWords; ++i) words[i] = static_cast<uint16_t>(w[i]);
  return true;
}

}  // namespace platform
