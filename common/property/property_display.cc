/*
 * Prints debug dumps of analog and discrete property arrays to the telnet console. Each call opens
 * the debug stream and writes one line per ready record, then closes the stream. A line shows the
 * record's live value read from the shared table named by its reference, its limits or per-value
 * settings, and the seconds left on a pending alarm. Records not marked ready are skipped, and an
 * unreadable value prints as 0 followed by '?'.
 */
#include "common/property/property_display.h"

#include <cstdio>

#include "common/records/common_records.h"
#include "common/db/shared_access.h"
#include "common/db/shared_memory.h"
#include "common/log/console_debug.h"
#include "common/util/ticks.h"

namespace {

// The live value as a raw 16-bit word, or false when its table is not attached or
// the offset does not reach a word inside it.
bool ReadValueWord(refKey ref, int32_t offset, uint16_t* word) {
  // rk_none or an unattached table means no value, checked before the shared read.
  if (ref == rk_none || GetRef(ref) == nullptr) return false;
  return ReadSharedValue(ref, offset, word) == 0;
}

// Seconds left before the alarm check declares a pending condition (0 once due).
uint32_t SecondsUntilDeclared(uint32_t detectionTime) {
  if (!SegmentAttached(ptrCommonNonvolatileMemory)) return 0;
  const uint32_t hold = ptrCommonNonvolatileMemory->minimumAlarmTime;
  // Unsigned subtraction keeps the difference right across a wrap of the tick counter.
  const uint32_t elapsed = get_ticks() - detectionTime;
  // Remaining ticks are divided by 1000, rounding up. For example, hold 5000 and elapsed 1200
  // leave 3800, shown as 4. A missing nonvolatile segment shows 0.
  return elapsed >= hold ? 0 : (hold - elapsed + 999) / 1000;
}

}  // namespace

void AnalogPropertiesDisplay(const AnalogProperties* properties, int count) {
  if (!SegmentAttached(properties) || count <= 0) return;
  // Nothing is printed when the debug stream cannot be started; once it is started, the loop
  // always ends at StopTelnetDebug.
  if (StartTelnetDebug() == 0) return;
  FILE* out = ConsoleDebugGuard().telnetDebugPtr;
  for (int n = 0; n < count; ++n) {
    const AnalogProperties& p = properties[n];
    if (p.usInitialized != kAnalogPropertyReady) continue;
    uint16_t word = 0;
    const bool haveValue = ReadValueWord(p.eRef, p.valueOffset, &word);
    // Any status other than pasReady counts as pending for an analog record.
    const bool pending = p.ePendingAlarmStatus != pasReady;
    fprintf(out, "AnalogPropertiesDisplay() %3d row %5u value %6d%s LOLO %d LO %d HI %d HIHI %d "
           "deadband %d enable 0x%x state %d pending %u in %us \"%.*s\"\n\r",
           n, p.usAnalogIndexRow, haveValue ? static_cast<int16_t>(word) : 0,
           haveValue ? "" : "?", p.intLOLO, p.intLO, p.intHI, p.intHIHI, p.intDeadband,
           static_cast<unsigned>(p.enumAnalogAlarmEnable),
           static_cast<int>(p.enumCurrentAlarmState),
           p.ePendingAlarmStatus, pending ? SecondsUntilDeclared(p.lgAnalogAlarmDetectionTime) : 0,
           kAnalogTrapTextBytes, p.strTrapText);
  }
  StopTelnetDebug();
}

void DiscretePropertiesDisplay(const DiscreteProperties* properties, int count) {
  if (!SegmentAttached(properties) || count <= 0) return;
  if (StartTelnetDebug() == 0) return;
  FILE* out = ConsoleDebugGuard().telnetDebugPtr;
  for (int n = 0; n < count; ++n) {
    const DiscreteProperties& p = properties[n];
    if (p.usInitialized != kDiscretePropertyReady) continue;
    uint16_t word = 0;
    const bool haveValue = ReadValueWord(p.eRef, p.valueOffset, &word);
    bool pending = false;
    for (const ValidDiscreteValues& slot : p.dvValues) {
      // A discrete record counts as pending when any slot is pasPending, and the record-level
      // detection time then gives the countdown.
      pending |= slot.ePendingAlarmStatus == pasPending;
    }
    fprintf(out, "DiscretePropertiesDisplay() %3d row %5u value %5u%s state %d values %u in %us "
           "\"%.*s\"\n\r",
           n, p.usDiscreteIndexRow, haveValue ? word : 0u, haveValue ? "" : "?",
           static_cast<int>(p.enumDiscreteAlarmState), p.charDiscreteValues,
           pending ? SecondsUntilDeclared(p.lgDiscreteAlarmDetectionTime) : 0,
           kDiscreteTrapTextBytes, p.strTrapText);
    // The stored count is clamped to kDiscreteValueSlots, so a larger value never indexes past
    // dvValues.
    const int slots = p.charDiscreteValues < kDiscreteValueSlots ? p.charDiscreteValues
                                                                  : kDiscreteValueSlots;
    for (int i = 0; i < slots; ++i) {
      const ValidDiscreteValues& slot = p.dvValues[i];
      fprintf(out,
              "DiscretePropertiesDisplay()     value %5u enable %d state %d support %d "
              "pending %u\n\r",
             slot.usDiscreteValue, static_cast<int>(slot.enumDiscreteAlarmEnable),
             static_cast<int>(slot.enumDiscreteAlarmState),
             static_cast<int>(slot.eDiscreteValueSupport), slot.ePendingAlarmStatus);
    }
  }
  StopTelnetDebug();
}
