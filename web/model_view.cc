/*
 * Answers lookups on the shared battery model for the pages and metrics: rows of strings and jars
 * found by walking the index tables, whether the controller is ready and in what state, and
 * whether a reading can be used.
 */
#include "web/model_view.h"

#include <cstdio>
#include <cstring>

#include "common/model/model_rows.h"
#include "common/model/site_words.h"
#include "common/records/entity_records.h"
#include "common/records/status_codes.h"

bool BatteryModelAttached() {
  return SegmentAttached(ptrZulBatStringIndex) && SegmentAttached(ptrZulBatStringObjects) &&
         SegmentAttached(ptrZulBatBatteryIndex) && SegmentAttached(ptrZulBatBatteryObjects);
}

uint16_t StringRow(int number) {
  // Walks every string and keeps the last row whose number matches; kNoRow stays when none does or
  // the model is not attached.
  uint16_t found = kNoRow;
  ForEachString([&](int n, uint16_t row, const ZulBatStringDefinations&) {
    if (n == number) found = row;
  });
  return found;
}

uint16_t JarRow(int number, int jar) {
  uint16_t found = kNoRow;
  ForEachJar(number, [&](int j, uint16_t row, const ZulBatJarDefinations&) {
    if (j == jar) found = row;
  });
  return found;
}

bool ControllerReady() {
  return SegmentAttached(ptrCommonVolatileMemory) &&
         ptrCommonVolatileMemory->usSiteControllerInitComplete == kSiteControllerInitDone;
}

const char* ControllerStateWord() {
  if (!SegmentAttached(ptrCommonVolatileMemory)) return "starting";
  // A requested reset is reported before readiness is checked, so even a ready controller reads
  // "restarting".
  if (ptrCommonVolatileMemory->uiControllerResetRequired == kControllerResetCode)
    return "restarting";
  if (!ControllerReady() || !SegmentAttached(ptrZulBatAgentObjects)) return "starting";
  const char* word =
      StatusWord("usZulBatControllerStatus", ptrZulBatAgentObjects->usZulBatControllerStatus);
  // A status code with no word gives "unknown" rather than a null pointer.
  return word != nullptr ? word : "unknown";
}

bool JarSensorAnswers(uint16_t sensorStatus) {
  return sensorStatus == kJarNormal || sensorStatus == kJarAdmittanceSet ||
         sensorStatus == kJarAdmittanceFailed;
}

long StringFloatCurrent(int stringNumber, const ZulBatStringDefinations& string) {
  if (RemoteFcsOf(kFcsEntityOffset + stringNumber) == nullptr) return kNoReading;
  return string.sZulBatStringFloatCurrent;
}
