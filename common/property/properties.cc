/*
 * Creates and refreshes analog and discrete property records held in shared arrays and publishes
 * each one in its property table. Every init re-binds the value reference and offset, clears the
 * stored row, and adds a table entry keyed by segment and the element's byte offset. Limits,
 * enables and per-value settings are written only when the record is not yet marked ready, or for
 * discrete records when the value count changed. The alarm state is cleared only while the
 * controller is initialising. The remove calls act only on ready records.
 */
#include "common/property/properties.h"

#include <cstdio>
#include <cstring>

#include "common/property/property_table.h"
#include "common/records/common_records.h"

namespace {

// Trap text is cut to this many characters. Zeroing the field first, with the static_assert
// requiring N > 31, means the copy always ends in a NUL.
constexpr size_t kStoredTrapTextChars = 31;


// Until main declares the controller ready, a start clears the alarm state; after that
// a re-init (an object recreated at run time) must not drop a standing alarm.
bool ControllerInitialising() {
  return !SegmentAttached(ptrCommonVolatileMemory) ||
         ptrCommonVolatileMemory->usSiteControllerInitComplete != kSiteControllerInitDone;
}

// An empty text keeps the present one (it may have been set by the operator).
template <size_t N>
void ReplaceTrapText(char (&field)[N], const char* text) {
  static_assert(N > kStoredTrapTextChars, "trap text field too small");
  if (text == nullptr || text[0] == '\0') return;
  std::memset(field, 0, N);
  std::strncpy(field, text, kStoredTrapTextChars);
}

void ResetDiscreteValues(DiscreteProperties* record, int numberOfValues) {
  record->enumPropertiesStorage = nonVolatileStorage;
  record->eSupported = supported;
  record->enumDiscreteAlarmState = dasNominal;
  record->uiAlarmDelayTime = 0;
  for (int i = 0; i < kDiscreteValueSlots; ++i) {
    ValidDiscreteValues& slot = record->dvValues[i];
    // Slots always hold values 1 to kDiscreteValueSlots whatever the count. For a count of 3,
    // slots 0–2 are supported and slots 3–4 are unsupported but still carry values 4 and 5.
    slot.usDiscreteValue = static_cast<uint16_t>(i + 1);
    slot.intAlarmValue = 0;
    slot.enumDiscreteAlarmState = dasNominal;
    slot.enumDiscreteAlarmEnable = discreteDisable;
    slot.ePendingAlarmStatus = pasReady;
    slot.eTrapTextKey = rk_none;
    slot.iTrapTextOffset = 0;
    slot.eDiscreteValueSupport = i < numberOfValues ? supported : unsupported;
  }
  record->charDiscreteValues = static_cast<uint8_t>(numberOfValues);
  record->usInitialized = kDiscretePropertyReady;
  // Incremented, not set, so each reset adds one; the tests see 1 after creation and 2 after a
  // count change.
  ++record->usUpdateRequired;
}

}  // namespace

uint16_t AnalogPropertyInit(const OID* oid, AnalogProperties* array, SegmentKey key, int element,
                            int32_t valueOffset, refKey ref, int enableBits, int16_t lolo,
                            int16_t lo, int16_t hi, int16_t hihi, int16_t deadband,
                            const char* trapText) {
  if (!SegmentAttached(array) || element < 0) return kNoRow;
  AnalogProperties* record = &array[element];
  record->valueOffset = valueOffset;
  record->eRef = ref;
  if (ControllerInitialising()) {
    record->enumCurrentAlarmState = casNominal;
    record->lgAnalogAlarmDetectionTime = 0;
  }
  record->ePendingAlarmStatus = pasReady;
  // Cleared before publishing, so when the table is full the record holds kNoRow rather than a
  // stale row.
  record->usAnalogIndexRow = kNoRow;
  if (record->usInitialized != kAnalogPropertyReady) {
    record->eSupported = supported;
    record->enumPropertiesStorage = nonVolatileStorage;
    record->enumCurrentAlarmState = casNominal;
    record->intAlarmValue = 0;
    record->enumAnalogAlarmEnable = static_cast<AnalogEnable>(enableBits);
    record->intLOLO = lolo;
    record->intLO = lo;
    record->intHI = hi;
    record->intHIHI = hihi;
    record->intDeadband = deadband;
    record->usInitialized = kAnalogPropertyReady;
    ++record->usUpdateRequired;
  }
  ReplaceTrapText(record->strTrapText, trapText);
  const uint16_t row =
      AddPropertyEntry(ptrAnalogPropertyTable, oid,
                       static_cast<uint32_t>(element) * sizeof(AnalogProperties), 0, key);
  if (row != kNoRow) record->usAnalogIndexRow = row;
  return row;
}

uint16_t AnalogPropertyRemove(AnalogProperties* record) {
  if (record == nullptr || record->usInitialized != kAnalogPropertyReady) return kNoRow;
  return RemovePropertyEntry(ptrAnalogPropertyTable, record);
}

int DiscretePropertyInit(const OID* oid, DiscreteProperties* array, SegmentKey key, int element,
                         int32_t valueOffset, refKey ref, int numberOfValues,
                         const char* trapText) {
  if (!SegmentAttached(array) || element < 0) return 1;
  if (ref == rk_none) {
    std::printf("DiscretePropertyInit() ERROR - eRef = 0, row %d\n\r", element);
    return 1;
  }
  // A count outside 1 to kDiscreteValueSlots falls back to all slots; 0, 7 and -2 each use every
  // slot.
  if (numberOfValues <= 0 || numberOfValues > kDiscreteValueSlots) {
    numberOfValues = kDiscreteValueSlots;
  }
  DiscreteProperties* record = &array[element];
  record->valueOffset = valueOffset;
  record->eRef = ref;
  if (ControllerInitialising()) {
    record->enumDiscreteAlarmState = dasNominal;
    record->lgDiscreteAlarmDetectionTime = 0;
  }
  record->usDiscreteIndexRow = kNoRow;
  int result = 0;
  // A changed count forces a full reset, which drops the per-value alarm settings. Result 1 tells
  // the caller to set them again.
  if (record->usInitialized != kDiscretePropertyReady ||
      record->charDiscreteValues != numberOfValues) {
    ResetDiscreteValues(record, numberOfValues);
    result = 1;
  }
  ReplaceTrapText(record->strTrapText, trapText);
  const uint16_t row = AddPropertyEntry(
      ptrDiscretePropertyTable, oid, static_cast<uint32_t>(element) * sizeof(DiscreteProperties),
      numberOfValues, key);
  if (row != kNoRow) record->usDiscreteIndexRow = row;
  // The reset flag is returned even when the table was full and the record stayed unpublished.
  return result;
}

uint16_t DiscretePropertyRemove(DiscreteProperties* record) {
  if (record == nullptr || record->usInitialized != kDiscretePropertyReady) return kNoRow;
  return RemovePropertyEntry(ptrDiscretePropertyTable, record);
}

uint16_t DiscretePropertiesFindValue(const DiscreteProperties* record, uint16_t value) {
  // Value 0 never matches, because slot values start at 1.
  if (record == nullptr || value == 0) return kNoRow;
  for (int i = 0; i < kDiscreteValueSlots; ++i) {
    const uint16_t slotValue = record->dvValues[i].usDiscreteValue;
    // The end mark stops the scan, so values in later slots are never found.
    if (slotValue == kEndOfDiscreteValues) break;
    if (slotValue == value) return static_cast<uint16_t>(i);
  }
  return kNoRow;
}
