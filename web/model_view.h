// Read-only walks over the live battery model for the pages and the metrics: strings
// in walk order, the jars of one string, readings that are real (not the no-reading
// markers), and the controller's state in the words sitestat prints.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/sentinels.h"

inline bool HasReading(long value) { return value != kNoReading && value != kNoValue; }

// True when the string and jar tables are there to walk.
bool BatteryModelAttached();

template <typename F>
void ForEachString(F visit) {
  if (!BatteryModelAttached()) return;
  const IndexColumn* strings = ptrZulBatStringIndex;
  for (uint16_t r = NextLogicalRow(strings, kFirstOfWalk); r != kNoRow && r < kMaxStrings;
       r = NextLogicalRow(strings, r)) {
    visit(static_cast<int>(strings->Row(r).sRowIndex[0]), r, ptrZulBatStringObjects[r]);
  }
}

template <typename F>
void ForEachJar(int stringNumber, F visit) {
  if (!BatteryModelAttached()) return;
  const IndexColumn* jars = ptrZulBatBatteryIndex;
  for (uint16_t j = NextLogicalRow(jars, kFirstOfWalk); j != kNoRow && j < kMaxJars;
       j = NextLogicalRow(jars, j)) {
    if (jars->Row(j).sRowIndex[0] != stringNumber) continue;
    visit(static_cast<int>(jars->Row(j).sRowIndex[1]), j, ptrZulBatBatteryObjects[j]);
  }
}

// The row of string `number`, kNoRow when there is none.
uint16_t StringRow(int number);
// The row of jar `jar` of string `number`, kNoRow when there is none.
uint16_t JarRow(int number, int jar);

// "ready"-time words as sitestat prints them ("normal", "major alarm", ...), "starting"
// before main declares the controller ready, "restarting" once a reset is asked for.
const char* ControllerStateWord();
bool ControllerReady();

// A jar whose sensor answers: its readings are fresh.
bool JarSensorAnswers(uint16_t sensorStatus);

// String n's float current in hundredths of an ampere (negative when it flows out of the
// string), kNoReading unless the string has its float-current unit: without one the
// record holds its initial value, not a measurement.
long StringFloatCurrent(int stringNumber, const ZulBatStringDefinations& string);

// Copies a fixed-size text field that need not be terminated.
template <size_t N>
void FieldText(const char (&field)[N], char (&out)[N + 1]) {
  size_t i = 0;
  for (; i < N && field[i] != '\0'; ++i) out[i] = field[i];
  out[i] = '\0';
}
