/*
 * Chooses and sets the colour of a front-panel port LED from the port's string status, optionally
 * overridden by its thermal group. SetPortLED picks one of two rules by whether the group is
 * enabled. Both rules light only the port in ptrCommonVolatileMemory->presentPort and share
 * StringColour. Every colour ends in SetStringLED, which edits the 12 LED bits of SPIoutData[2]
 * and keeps bits 12 to 15.
 */
#include "common/model/port_led.h"

#include "common/records/common_records.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/records/status_codes.h"
#include "common/records/thermal_records.h"
#include "common/platform/board.h"

namespace {

constexpr uint16_t kPortLedMask = 0x0FFF;       // bits 0-11; 12-15 drive other outputs
// Under the all-ports address, this pattern sets bit 0 of each port's pair, so with active-low
// bits every port shows the alarm colour.
constexpr uint16_t kAllAlarmPattern = 0x0555;
// Only the thermal rule waits this long after setting the LED, and only when its port is the one
// shown.
constexpr uint32_t kThermalRuleSettleMs = 1000;

const ZulThermalinkGroupDefinations* Group(uint16_t row) {
  if (!SegmentAttached(ptrZulThermalinkGroupObjects) || row >= kMaxThermalGroups) return nullptr;
  return &ptrZulThermalinkGroupObjects[row];
}

ZulBatStringDefinations* StringAt(uint16_t row) {
  if (!SegmentAttached(ptrZulBatStringObjects) || row >= kMaxStrings) return nullptr;
  return &ptrZulBatStringObjects[row];
}

// Only the port currently shown may be lit, and a detached volatile segment lights none.
bool ShownNow(int port) {
  return SegmentAttached(ptrCommonVolatileMemory) && ptrCommonVolatileMemory->presentPort == port;
}

// A detached segment counts as still initialising, which makes every string show normal.
bool ControllerInitialising() {
  return !SegmentAttached(ptrCommonVolatileMemory) ||
         ptrCommonVolatileMemory->usSiteControllerInitComplete != kSiteControllerInitDone;
}

// The colour both rules give a string; `noString` and `idle` differ between them.
int StringColour(const ZulBatStringDefinations* r, int noString) {
  // The checks run in order. Normal or discovering status, or a controller still starting, wins
  // over everything, so an alarm status shows normal during start-up. Empty gives the rule's own
  // no-string colour. Disconnected is an alarm only while the string still counts jars. Any other
  // status not named here shows normal.
  if (r == nullptr) return noString;
  const uint16_t st = r->usZulBatStringStatus;
  if (st == kStringNormal || st == kStringDiscovering || ControllerInitialising()) return ledNormal;
  if (st == kStringEmpty) return noString;
  if (st == kStringAlarm || st == kStringSensorFault) return ledAlarm;
  if (st == kStringDisconnected && r->usZulBatStringJars != 0) return ledAlarm;
  return st == kStringNoSensorAnswering ? ledAlarm : ledNormal;
}

// The colour is passed back on success so callers can return what is shown, and -1 when the word
// was not written.
int Show(int port, int colour) {
  return SetStringLED(port, colour) == 0 ? colour : -1;
}

}  // namespace

int SetPortLED(int port) {
  // The group index is looked up by port number. A missing or out-of-range row gives a null group
  // and so the string-only rule.
  const uint16_t groupRow = FindIndexedRow(ptrZulThermalinkGroupIndex, port);
  const uint16_t stringRow = StringRowOf(port);
  const ZulThermalinkGroupDefinations* group = Group(groupRow);
  if (group != nullptr && group->ucZulThermalinkGroupEnable == 1) {
    return SetPortLedColorBasedOnStringAndThermalink(port, stringRow, groupRow);
  }
  return SetPortLedColorBasedOnStringOnly(port, stringRow, groupRow);
}

int SetPortLedColorBasedOnStringAndThermalink(int port, uint16_t stringRow, uint16_t groupRow) {
  if (!ShownNow(port)) return Show(port, ledOff);
  const ZulThermalinkGroupDefinations* group = Group(groupRow);
  // A group status above 1 shows alarm whatever the string says. A port without a string shows
  // normal here, where the string-only rule leaves it off.
  int colour = (group != nullptr && group->usZulThermalinkGroupStatus > 1)
                   ? static_cast<int>(ledAlarm)
                   : StringColour(StringAt(stringRow), ledNormal);
  colour = Show(port, colour);
  platform::SleepMs(kThermalRuleSettleMs);
  return colour;
}

// The jar-count write found at the final choice of the board's rule is left out: it
// would overwrite the configured jar count of a healthy string with 1.
int SetPortLedColorBasedOnStringOnly(int port, uint16_t stringRow, uint16_t) {
  if (!ShownNow(port)) return Show(port, ledOff);
  return Show(port, StringColour(StringAt(stringRow), ledOff));
}

int SetStringLED(int port, int colour) {
  // Ports 7 to 254 and negatives are refused before anything is written. Port 0 passes and only
  // turns every LED off.
  if (port < 0 || (port > kPortLedPorts && port < kAllPortLeds)) return -1;
  if (!SegmentAttached(ptrCommonVolatileMemory)) return -1;
  uint16_t word = static_cast<uint16_t>(ptrCommonVolatileMemory->SPIoutData[2]);
  // Each port owns two bits, and a cleared bit lights its colour. Setting all 12 first clears the
  // previous port's colour, so only one port is ever lit.
  word |= kPortLedMask;  // active low: all off
  if (port >= 1 && port <= kPortLedPorts) {
    // Port p uses bits 2(p-1) and 2(p-1)+1. For port 6 that is bits 10 and 11: normal clears bit
    // 10, so 0xAFFF becomes 0xABFF. Alarm clears bit 11, giving 0xA7FF.
    const uint16_t low = static_cast<uint16_t>(1u << (2 * (port - 1)));
    const uint16_t high = static_cast<uint16_t>(1u << (2 * (port - 1) + 1));
    if (colour == ledNormal) word = static_cast<uint16_t>((word | high) & ~low);
    if (colour == ledAlarm) word = static_cast<uint16_t>((word | low) & ~high);
  } else if (port >= kAllPortLeds) {
    if (colour == ledNormal) word = static_cast<uint16_t>(word & ~kPortLedMask);
    if (colour == ledAlarm) {
      word = static_cast<uint16_t>((word & ~kPortLedMask) | kAllAlarmPattern);
    }
  }
  // Any other colour, such as ledOff, leaves all 12 bits set, which is all dark.
  ptrCommonVolatileMemory->SPIoutData[2] = static_cast<int16_t>(word);
  return 0;
}
