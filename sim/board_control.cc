/*
 * Parses simctl's board words and writes them straight into the shared SimBoardState record,
 * echoing each change on out. Show renders the whole record, plus the relays and LEDs read back
 * through ReadSimBoardOutputs. Each number is range-checked by Number before any field is touched,
 * so a rejected command leaves the record unchanged and prints the usage on err with status 2.
 * Values are converted to the record's units: tenths of a degree or amp, whole volts and degrees,
 * and button samples of 0.1 s.
 */
#include "sim/board_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform/sim_board.h"

namespace sim {
namespace {

// Maps the LED colour codes read from the outputs; any code other than 1 or 2 shows as dark.
const char* Colour(int colour) {
  return colour == 1 ? "colour 1" : colour == 2 ? "colour 2" : "dark";
}

// Null-tolerant word match, so the optional words a, b and c can be compared without checks when
// the command is short.
bool Is(const char* word, const char* wanted) { return word != nullptr && std::strcmp(word, wanted) == 0; }

// Accepts only a whole string that strtod can parse, with no trailing text, within [low, high].
// *value is written even when the check fails, so it means nothing on false. Example: "21.5" with
// -55..125 passes, "21.5C" fails on the C, and "130" fails the range.
bool Number(const char* text, double low, double high, double* value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && *value >= low && *value <= high;
}

// Sums the six address bytes and compares the low 16 bits with bytes 6 and 7, read as a
// little-endian word. Example: bytes 01 02 03 04 05 06 sum to 0x15, so the page passes with byte 6
// = 0x15 and byte 7 = 0x00.
bool MacSumGood(const platform::SimBoardState& s) {
  unsigned sum = 0;
  for (int i = 0; i < 6; ++i) sum += s.macMemory[i];
  return (sum & 0xFFFF) == static_cast<unsigned>(s.macMemory[6] | (s.macMemory[7] << 8));
}

// Relays and LEDs come from the controller's outputs and are skipped if they cannot be read; every
// other line describes the record's inputs.
void Show(const platform::SimBoardState& s, FILE* out) {
  platform::SimBoardOutputs o = {};
  if (platform::ReadSimBoardOutputs(&o)) {
    std::fprintf(out, "relays: 1 %s, 2 %s\n", o.relayEnergised[0] ? "energised" : "released",
                 o.relayEnergised[1] ? "energised" : "released");
    std::fprintf(out, "LEDs: alarm %s, USB %s, P-Bus %s\n", Colour(o.alarmLed), Colour(o.usbLed),
                 Colour(o.pbusLed));
  }
  for (int i = 0; i < 2; ++i) {
    // When a temperature sensor is fitted, the input shows the sensor instead of its contact; the
    // contact value is kept but not shown.
    if (s.etsPresent[i]) {
      std::fprintf(out, "input %d: temperature sensor, %.1f degC%s\n", i + 1, s.etsTenths[i] / 10.0,
                   s.etsCorruptReads[i] ? " (reads disturbed)" : "");
    } else {
      std::fprintf(out, "input %d: contact %s\n", i + 1, s.inputClosed[i] ? "closed" : "open");
    }
  }
  std::fprintf(out, "moisture: %s\n", s.moistureWet ? "wet" : "dry");
  std::fprintf(out, "button: %s\n", s.buttonSamples > 0 ? "pressed" : "released");
  if (s.acTransformer) {
    std::fprintf(out, "AC line: %u V, %.1f A\n", s.lineVoltsRms, s.currentTenthsRms / 10.0);
  } else {
    std::fprintf(out, "AC line: transformer disconnected, %.1f A\n", s.currentTenthsRms / 10.0);
  }
  if (s.boardSensorPresent) {
    std::fprintf(out, "board temperature: %d degC\n", s.boardTemperature);
  } else {
    std::fprintf(out, "board temperature: sensor silent\n");
  }
  std::fprintf(out, "USB drive: %s\n", s.usbDrivePresent ? "present" : "absent");
  // Bytes are printed from index 5 down to 0, so macMemory[0] is the last pair shown.
  std::fprintf(out, "MAC memory: %02X:%02X:%02X:%02X:%02X:%02X, checksum %s%s%s, read %u times\n",
               s.macMemory[5], s.macMemory[4], s.macMemory[3], s.macMemory[2], s.macMemory[1],
               s.macMemory[0], MacSumGood(s) ? "good" : "bad", s.macPresent ? "" : ", not answering",
               s.macCorruptReads ? ", reads disturbed" : "", s.macReads);
  // Only bit 15 of the mode is interpreted: set means disabled, and clear is reported as not set
  // up.
  std::fprintf(out, "watchdog: %s (mode 0x%08X), served %u times\n",
               (s.watchdogMode & (1u << 15)) != 0 ? "disabled" : "not set up", s.watchdogMode,
               s.watchdogKicks);
}

// Status 2 marks a usage error, distinct from 1 for a board that cannot be opened.
int Usage(FILE* out) {
  std::fputs(kBoardUsage, out);
  return 2;
}

// Needs six colon-separated hex fields, each no more than FF. mac is partly written when a later
// field is too large.
bool ParseMac(const char* text, uint8_t (&mac)[6]) {
  unsigned v[6];
  if (text == nullptr || std::sscanf(text, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) {
    return false;
  }
  for (int i = 0; i < 6; ++i) {
    if (v[i] > 0xFF) return false;
    mac[i] = static_cast<uint8_t>(v[i]);
  }
  return true;
}

}  // namespace

const char* const kBoardUsage =
    "  board [show]                       the simulated controller board: relays, LEDs, inputs, ...\n"
    "  board input N open|closed          contact of input N (1 or 2)\n"
    "  board input N sensor DEGC|none     a 1-Wire temperature sensor on input N\n"
    "  board input N fault COUNT          the sensor's next COUNT reads with one bit inverted\n"
    "  board moisture wet|dry\n"
    "  board line VOLTS|off               AC line voltage (off: transformer disconnected)\n"
    "  board current AMPS                 AC current\n"
    "  board temp DEGC|silent             board temperature sensor\n"
    "  board usb present|absent           USB drive\n"
    "  board button short|long|SECONDS    press the button (short 3 s, long 7 s)\n"
    "  board mac [show]                   the 1-Wire MAC memory\n"
    "  board mac set XX:XX:XX:XX:XX:XX    program an address (with its checksum)\n"
    "  board mac corrupt|absent|present   erase its check word, remove or fit the memory\n"
    "  board mac fault COUNT              the next COUNT reads with one bit inverted\n";

int BoardCommand(int argc, char** argv, FILE* out, FILE* err) {
  platform::SimBoardState* s = platform::SimBoard();
  if (s == nullptr) {
    std::fprintf(err, "simctl: the simulated board cannot be opened\n");
    return 1;
  }
  // No words means show. Missing later words stay null, fail every Is and Number test and so end
  // in the usage.
  const char* what = argc > 0 ? argv[0] : "show";
  const char* a = argc > 1 ? argv[1] : nullptr;
  const char* b = argc > 2 ? argv[2] : nullptr;
  const char* c = argc > 3 ? argv[3] : nullptr;
  double value = 0;
  if (Is(what, "show")) {
    Show(*s, out);
    return 0;
  }
  if (Is(what, "input")) {
    if (!Number(a, 1, 2, &value)) return Usage(err);
    // Number limits the value to 1..2 but not to whole numbers; the cast truncates, so the index i
    // is 0 or 1.
    const int i = static_cast<int>(value) - 1;
    if (Is(b, "open") || Is(b, "closed")) {
      s->inputClosed[i] = Is(b, "closed");
      std::fprintf(out, "input %d: contact %s\n", i + 1, b);
    } else if (Is(b, "sensor") && Is(c, "none")) {
      s->etsPresent[i] = 0;
      std::fprintf(out, "input %d: no temperature sensor\n", i + 1);
    } else if (Is(b, "sensor") && Number(c, -55, 125, &value)) {
      // Truncates toward zero into tenths: 21.37 gives 213, shown as 21.3, and -10.26 gives -102.
      s->etsTenths[i] = static_cast<int16_t>(value * 10);
      s->etsPresent[i] = 1;
      std::fprintf(out, "input %d: temperature sensor at %.1f degC\n", i + 1, s->etsTenths[i] / 10.0);
    } else if (Is(b, "fault") && Number(c, 0, 1000000, &value)) {
      s->etsCorruptReads[i] = static_cast<uint32_t>(value);
      std::fprintf(out, "input %d: next %u sensor reads disturbed\n", i + 1, s->etsCorruptReads[i]);
    } else {
      return Usage(err);
    }
    return 0;
  }
  // A moisture or usb word other than the two allowed falls through to the usage at the end.
  if (Is(what, "moisture") && (Is(a, "wet") || Is(a, "dry"))) {
    s->moistureWet = Is(a, "wet");
    std::fprintf(out, "moisture: %s\n", a);
    return 0;
  }
  if (Is(what, "line")) {
    if (Is(a, "off")) {
      s->acTransformer = 0;
      std::fprintf(out, "AC line: transformer disconnected\n");
    } else if (Number(a, 0, 250, &value)) {
      s->acTransformer = 1;
      s->lineVoltsRms = static_cast<uint16_t>(value);
      std::fprintf(out, "AC line: %u V\n", s->lineVoltsRms);
    } else {
      return Usage(err);
    }
    return 0;
  }
  if (Is(what, "current") && Number(a, 0, 100, &value)) {
    // Rounds to the nearest tenth: 2.34 A gives 23.9, stored as 23 (2.3 A), while 2.36 gives 24.1,
    // stored as 24.
    s->currentTenthsRms = static_cast<uint16_t>(value * 10 + 0.5);
    std::fprintf(out, "AC current: %.1f A\n", s->currentTenthsRms / 10.0);
    return 0;
  }
  if (Is(what, "temp")) {
    if (Is(a, "silent")) {
      s->boardSensorPresent = 0;
      std::fprintf(out, "board temperature: sensor silent\n");
    } else if (Number(a, -40, 127, &value)) {
      s->boardSensorPresent = 1;
      s->boardTemperature = static_cast<int16_t>(value);
      std::fprintf(out, "board temperature: %d degC\n", s->boardTemperature);
    } else {
      return Usage(err);
    }
    return 0;
  }
  if (Is(what, "usb") && (Is(a, "present") || Is(a, "absent"))) {
    s->usbDrivePresent = Is(a, "present");
    std::fprintf(out, "USB drive: %s\n", a);
    return 0;
  }
  if (Is(what, "button")) {
    double seconds = 0;
    if (Is(a, "short")) {
      // short and long are fixed at 3 and 7 s, which become 30 and 70 samples in the conversion
      // below.
      seconds = 3;
    } else if (Is(a, "long")) {
      seconds = 7;
    } else if (!Number(a, 0.1, 60, &seconds)) {
      return Usage(err);
    }
    // The controller samples the button once a tick (0.1 s of its clock): a press lasts
    // that many samples, whatever the site's time scale.
    s->buttonSamples = static_cast<uint32_t>(seconds * 10 + 0.5);
    std::fprintf(out, "button: pressed for %.1f s\n", seconds);
    return 0;
  }
  if (Is(what, "mac")) {
    uint8_t mac[6];
    // With no word after mac, or with show, nothing changes and only the display below runs.
    if (a == nullptr || Is(a, "show")) {
      // fall through to the display below
    } else if (Is(a, "set") && ParseMac(b, mac)) {
      // Hands the parsed bytes to SimBoardMacMemory, which fills the record's memory (with its
      // checksum, per the usage text).
      platform::SimBoardMacMemory(mac, s->macMemory);
    } else if (Is(a, "corrupt")) {
      // A check word no six bytes can sum to: no misread bit makes the page pass.
      s->macMemory[6] = s->macMemory[7] = 0xFF;
    } else if (Is(a, "absent") || Is(a, "present")) {
      // A memory marked absent keeps its bytes; the display only adds "not answering".
      s->macPresent = Is(a, "present");
    } else if (Is(a, "fault") && Number(b, 0, 1000000, &value)) {
      s->macCorruptReads = static_cast<uint32_t>(value);
    } else {
      return Usage(err);
    }
    // Unlike Show, this line leaves out the read count and the disturbed-reads note.
    std::fprintf(out, "MAC memory: %02X:%02X:%02X:%02X:%02X:%02X, checksum %s%s\n", s->macMemory[5],
                 s->macMemory[4], s->macMemory[3], s->macMemory[2], s->macMemory[1], s->macMemory[0],
                 MacSumGood(*s) ? "good" : "bad", s->macPresent ? "" : ", not answering");
    return 0;
  }
  // Unknown command words end here.
  return Usage(err);
}

}  // namespace sim
