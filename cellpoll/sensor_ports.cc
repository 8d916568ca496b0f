/*
 * Drives the two multiplexed sensor ports on PIO controller C: the select and LED lines, the
 * pulled-up string-present and string-fault inputs, and a short test that reads the fault line
 * during a sensor break. SelectPort ties these together. It records the requested and selected
 * port in common memory and lights the port LED from the string's summary alarm bits. It also
 * moves the string record between normal, disconnected, empty and shorted, logging each change.
 * The reset functions select a port, send repeated sensor resets, and then ask for the string to
 * be discovered.
 */
#include "cellpoll/sensor_ports.h"

#include <cstdio>

#include "cellpoll/sensor_commands.h"
#include "cellpoll/sensor_frame.h"
#include "cellpoll/sensor_link.h"
#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/records/status_codes.h"
#include "common/platform/board.h"
#include "common/platform/pio.h"
#include "common/util/ticks.h"

namespace {

using platform::kPioControllerC;

// Every line PortLedControl drives; the string-present and string-fault inputs are kept out of it.
constexpr uint32_t kPortOutputs =
    kPinSelectA | kPinLedPort1 | kPinSelectB | kPinLedPort2 | kPinSelectC;

// Null while the common segment is detached, so every caller guards its writes.
CommonVolatileMemory* Common() {
  return SegmentAttached(ptrCommonVolatileMemory) ? ptrCommonVolatileMemory : nullptr;
}

// Null for a row at or past kMaxStrings or with the string segment detached; SelectPort treats
// null as a port with no string record yet.
ZulBatStringDefinations* StringOfRow(uint16_t row) {
  if (row >= kMaxStrings || !SegmentAttached(ptrZulBatStringObjects)) return nullptr;
  return &ptrZulBatStringObjects[row];
}

// Puts the masked pins under PIO control, enables them as outputs and allows writes, so each
// caller reconfigures the pins before driving them.
void MakeOutputs(uint32_t mask) {
  platform::PioWrite(&PIOmap, kPioControllerC, platform::kPioPER, mask);
  platform::PioWrite(&PIOmap, kPioControllerC, platform::kPioOER, mask);
  platform::PioWrite(&PIOmap, kPioControllerC, platform::kPioOWER, mask);
}

// Sets the high mask and clears the low mask; a zero mask skips its write, but the outputs-changed
// call is always made.
void DriveLines(uint32_t high, uint32_t low) {
  if (high != 0) platform::PioWrite(&PIOmap, kPioControllerC, platform::kPioSODR, high);
  if (low != 0) platform::PioWrite(&PIOmap, kPioControllerC, platform::kPioCODR, low);
  platform::PioOutputsChanged(&PIOmap);
}

// Stops driving the pins and pulls them up, so an open line reads high; quiet also disables their
// interrupts, input filter and multi-drive.
void MakePulledUpInput(uint32_t mask, bool quiet) {
  platform::PioWrite(&PIOmap, kPioControllerC, platform::kPioODR, mask);
  platform::PioWrite(&PIOmap, kPioControllerC, platform::kPioPER, mask);
  platform::PioWrite(&PIOmap, kPioControllerC, platform::kPioPUER, mask);
  if (quiet) {
    platform::PioWrite(&PIOmap, kPioControllerC, platform::kPioIDR, mask);
    platform::PioWrite(&PIOmap, kPioControllerC, platform::kPioIFDR, mask);
    platform::PioWrite(&PIOmap, kPioControllerC, platform::kPioMDDR, mask);
  }
}

void Increment(uint8_t* counter) {
  // A request counter that wrapped to 0 would drop the request.
  if (*counter < 255) ++*counter;
}

}  // namespace

// Port 1 drives select B high with A and C low, and port 2 the inverse; any other port, 0
// included, drives every port line low with both LEDs off.
void PortLedControl(int port, int ledOn) {
  MakeOutputs(kPortOutputs);
  if (port == 1) {
    DriveLines(kPinSelectB | (ledOn ? kPinLedPort1 : 0u),
               kPinSelectA | kPinSelectC | (ledOn ? 0u : kPinLedPort1));
  } else if (port == 2) {
    DriveLines(kPinSelectA | kPinSelectC | (ledOn ? kPinLedPort2 : 0u),
               kPinSelectB | (ledOn ? 0u : kPinLedPort2));
  } else {
    DriveLines(0, kPortOutputs);
  }
}

void PortLedLampTest(int on) {
  // Select B and C lie in this run and change with the lamps, so the multiplexer selection does
  // not survive a lamp test.
  const uint32_t lamps = kPinLedPort1 | kPinSelectB | kPinLedPort2 | kPinSelectC;  // PC22..PC25
  MakeOutputs(lamps);
  if (on == 1) {
    DriveLines(lamps, 0);
  } else {
    DriveLines(0, lamps);
  }
}

// The port is only range-checked; the line read is whichever port the select lines route now.
// Eleven samples with ten 500 us waits take about 5 ms; 9 low samples give present, 8 give absent.
int GetStringPresent(int port) {
  if (port < 1 || port > 6) return 0;
  MakePulledUpInput(kPinStringPresent, true);
  int low = 0;
  for (int sample = 0; sample < kPresentSamples; ++sample) {
    if (sample > 0) usSleep(500);
    if (platform::PioReadPulledUpInputs(&PIOmap, kPioControllerC, kPinStringPresent) == 0) ++low;
  }
  return StringPresentFromLowSamples(low) ? 1 : 0;
}

int GetStringFault() {
  MakePulledUpInput(kPinStringFault, false);
  return platform::PioReadPulledUpInputs(&PIOmap, kPioControllerC, kPinStringFault) == 0 ? 1 : 0;
}

int PortShorted() {
  StartBatterySensorBreak();
  platform::SleepMs(40);
  int fault = GetStringFault();
  StopBatterySensorBreak();
  platform::SleepMs(1);
  return fault;
}

int SelectPort(int port, int shortTest) {
  static const char* kFunction = "SelectPort()";
  CommonVolatileMemory* common = Common();
  // The LED goes dark first so it never shows a stale state while the port is checked.
  PortLedControl(port, 0);
  if (port == 0) {
    if (common != nullptr) {
      common->usPortSelected = 0;
      common->usPortRequested = 0;
    }
    return kPortSelected;
  }
  if (port < 0 || port > kSensorPorts) return kPortNotConnected;

  if (common != nullptr) {
    // Switching to another port drops the selected mark until the port passes the checks below;
    // the request is recorded either way.
    if (common->usPortSelected != port) common->usPortSelected = 0;
    common->usPortRequested = static_cast<uint16_t>(port);
  }
  ZulBatStringDefinations* string = StringOfRow(StringRowOf(port));
  // A string not on the wired option returns here, before presentPort, the LED or usPortSelected
  // are touched.
  if (string != nullptr && string->ucZulBatStringCommunicationsOption != kCommunicationsWired) {
    return kPortNotWired;
  }

  if (common != nullptr) common->presentPort = static_cast<uint8_t>(port);
  const bool ledOn = string != nullptr && (string->ucZulBatStringSummaryStatus &
                                           (kSummaryMinorBit | kSummaryMajorBit)) != 0;
  PortLedControl(port, ledOn ? 1 : 0);
  if (common != nullptr) common->usPortSelected = static_cast<uint16_t>(port);

  int result = kPortSelected;
  // A port's comings and goings are events both ways, so the event log shows the
  // fault as well as the recovery.
  if (GetStringPresent(port)) {
    if (string == nullptr) {
      if (common != nullptr) Increment(&common->stringsToDiscover[port]);
      LogEventf("tq7cellpoll, Port %d Connected", port);
    } else if (string->usZulBatStringStatus == kStringDisconnected) {
      string->usZulBatStringStatus = kStringNormal;
      LogEventf("tq7cellpoll, Port %d Reconnected", port);
    }
  } else {
    // An absent string with jars is marked disconnected and logged only on the change; one with no
    // jars becomes empty.
    if (string != nullptr) {
      if (string->usZulBatStringJars > 0) {
        if (string->usZulBatStringStatus != kStringDisconnected) {
          string->usZulBatStringStatus = kStringDisconnected;
          LogEventf("tq7cellpoll, Port %d Disconnected", port);
        }
      } else {
        string->usZulBatStringStatus = kStringEmpty;
      }
    }
    // An absent port costs a 2 s wait before not connected is reported.
    platform::SleepMs(2000);
    result = kPortNotConnected;
  }

  if (shortTest && result == kPortSelected) {
    char detail[32];
    std::snprintf(detail, sizeof detail, "Port %d", port);
    if (PortShorted()) {
      if (string != nullptr) {
        // The error fires only on the move into shorted and the restore only on the move out, so a
        // lasting short is logged once.
        if (string->usZulBatStringStatus != kStringShorted) {
          HandleError(-1, "Short Test", detail, kFunction);
        }
        string->usZulBatStringStatus = kStringShorted;
      }
      result = kPortShorted;
    } else if (string != nullptr && string->usZulBatStringStatus == kStringShorted) {
      HandleErrorRestored(-1, "Short Test", detail, kFunction);
      string->usZulBatStringStatus = kStringNormal;
    }
  }
  return result;
}

void ResetSensorsOnThisString(int port, int count) {
  static const char* kFunction = "ResetSensorsOnThisString()";
  // Resets go only to a port that selects; each of count resets waits 200 ms first, and a count of
  // 0 sends none but still requests discovery.
  if (SelectPort(port, 0) == kPortSelected) {
    for (int i = 0; i < count; ++i) {
      platform::SleepMs(200);
      Message message;
      ResetAllSensorsOfPort(&message);
    }
    std::printf("%s String %d, Reset sent %d times\r\n", kFunction, port, count);
    CommonVolatileMemory* common = Common();
    if (common != nullptr) Increment(&common->stringsToDiscover[port]);
  } else {
    std::printf("%s String %d, Not Connected\r\n", kFunction, port);
  }
  CommonVolatileMemory* common = Common();
  // The port's reset request is cleared whether or not it selected; the bounds check guards the
  // array index.
  if (common != nullptr && port >= 0 && port <= kSensorPorts) common->stringsToReset[port] = 0;
}

void ResetAllSensors() {
  CommonVolatileMemory* common = Common();
  if (common != nullptr) common->stringsToReset[0] = 0;
  for (int port = 1; port <= kSensorPorts; ++port) ResetSensorsOnThisString(port, 10);
  // Set only after every port has been reset; then 1 s passes before returning.
  if (common != nullptr) common->reDiscoverCounter = 9999;
  platform::SleepMs(1000);
}
