/*
 * Models battery packs polled from a bus device as virtual strings whose cells are ordinary jar
 * rows, keyed by an entity id built from slot and device. CreatePackString validates its
 * arguments, reserves a virtual string row, then one jar row per cell in both the jar index and
 * the virtual jar index with two analog properties each, and re-sorts the three indexes at the
 * end. ApplyPackValues copies one poll's values into the pack and its cells, MarkPackNoValue fills
 * no-value markers when the pack does not answer, and DeletePackString frees the cells before the
 * virtual string. Row lookups turn out-of-range rows into kNoRow, and JarAt and StringAt turn them
 * into null.
 */
#include "common/model/battery_packs.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/property/properties.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/model/battery_model.h"
#include "common/model/property_publishing.h"
#include "common/model/virtual_strings.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/index_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"

namespace {

// Slots run 1..4 and devices 1..8; PackEntityId rejects anything outside these ranges.
constexpr int kPackSlots = 4;
constexpr int kPackDevices = 8;
constexpr uint16_t kVirtualJarColumnVoltage = kJarVoltageColumn;
constexpr uint16_t kVirtualJarColumnTemperature = kJarTemperatureColumn;

// Byte offset of a field in the jar record, so each property descriptor records where its value
// sits.
#define JAR_FIELD(f) offsetof(ZulBatJarDefinations, f)

// Lithium cells, 10 mV: 2.80 / 3.00 / 3.60 / 3.70 V. Created with alarms off, like every
// analog property; the operator turns them on.
const AnalogPropertyDesc kCellAnalog[] = {
    {kVirtualJarColumnVoltage, "Battery Voltage", kJarVoltageKey, &ptrZulBatBatteryVoltageAP,
     JAR_FIELD(usZulBatJarVoltage), disableAnalog, 280, 300, 360, 370, 2},
    {kVirtualJarColumnTemperature, "Battery Temperature", kJarTemperatureKey,
     &ptrZulBatBatteryTemperatureAP, JAR_FIELD(sZulBatJarTemperature), disableAnalog, 0, 5, 45, 55,
     2},
};

// Returns null when the jar segment is not attached or for any row at or above kMaxJars, including
// out-of-range lookup results.
ZulBatJarDefinations* JarAt(uint16_t row) {
  if (!SegmentAttached(ptrZulBatBatteryObjects) || row >= kMaxJars) return nullptr;
  return &ptrZulBatBatteryObjects[row];
}

// Same guard as JarAt, against the virtual string table's capacity.
ZulBatVirtualStringDefinations* StringAt(uint16_t row) {
  if (!SegmentAttached(ptrZulBatVirtualStringObjects) || row >= kMaxVirtualStrings) return nullptr;
  return &ptrZulBatVirtualStringObjects[row];
}

// Frees a cell's jar row: its place in the pack, its properties, its record and the
// reservation in the jar index.
void FreeCell(uint16_t row) {
  // The jar index reservation is released last, so the row is not free for AddCell's
  // FindFirstAvailableRow until its pack place, properties and record are cleared.
  FreeVirtualJar(row);
  for (const AnalogPropertyDesc& desc : kCellAnalog) RemoveAnalog(desc.array, row);
  ZulBatJarDefinations* jar = JarAt(row);
  if (jar != nullptr) std::memset(static_cast<void*>(jar), 0, sizeof *jar);
  IndexRowDelete(ptrZulBatBatteryIndex, row);
}

// Reserves the first free jar row and returns it, or kNoRow when none fits or either index refuses
// the key.
uint16_t AddCell(int e, int cell) {
  const uint16_t row = FindFirstAvailableRow(ptrZulBatBatteryIndex);
  ZulBatJarDefinations* jar = JarAt(row);
  if (jar == nullptr) return kNoRow;
  const int16_t key[2] = {static_cast<int16_t>(e), static_cast<int16_t>(cell)};
  // The key (pack entity, cell) goes into the jar index as notReady and into the virtual jar index
  // as active, both at the same row.
  if (EntityAddRow(ptrZulBatBatteryIndex, key, notReady, row, addJarsToVirtualString) == kNoRow) {
    return kNoRow;
  }
  if (EntityAddRow(ptrZulBatVirtualBatteryIndex, key, active, row, addJarsToVirtualString) ==
      kNoRow) {
    // Undoes the jar index entry so the two indexes never disagree about this row.
    IndexRowDelete(ptrZulBatBatteryIndex, row);
    return kNoRow;
  }
  std::memset(static_cast<void*>(jar), 0, sizeof *jar);
  jar->usZulBatJarSensorStatus = 2;  // no reading yet
  jar->usZulBatJarVoltage = kNoReading;
  jar->usZulBatJarVoltageHiRes = kNoReading;
  jar->sZulBatJarTemperature = static_cast<int16_t>(kNoReading);
  jar->ucZulBatJarType = 1;
  // The record keeps its owning pack entity and cell number, which the record alone would
  // otherwise not show.
  jar->uiZulBatJarVirtualStringEntityID = static_cast<uint16_t>(e);
  jar->usZulBatJarPhysicalJarNumber = static_cast<uint16_t>(cell);
  const size_t size = sizeof(ZulBatJarDefinations);
  for (const AnalogPropertyDesc& desc : kCellAnalog) {
    InitAnalog(
        desc,
        PackCellPropertyOid(desc.column, static_cast<uint16_t>(e), static_cast<uint16_t>(cell)),
        row, size, refJar);
  }
  return row;
}

}  // namespace

// Returns 0 for an invalid slot or device; otherwise e.g. slot 2, device 3 gives kPackEntityBase +
// 2 * kPackSlotFactor + 3.
int PackEntityId(int slot, int device) {
  if (slot < 1 || slot > kPackSlots || device < 1 || device > kPackDevices) return 0;
  return kPackEntityBase + slot * kPackSlotFactor + device;
}

// Splits the offset from kPackEntityBase into slot and device and accepts e only when re-encoding
// them yields e again, so device 0 or 9 and the base itself are rejected.
bool IsPackEntityId(int e) {
  const int slot = (e - kPackEntityBase) / kPackSlotFactor;
  const int device = (e - kPackEntityBase) % kPackSlotFactor;
  return e > kPackEntityBase && PackEntityId(slot, device) == e;
}

// 16 components: table 7 of the same branch as the jar table, then column, pack entity and cell.
OID PackCellPropertyOid(uint16_t column, uint16_t e, uint16_t cell) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 7, 1, column, e, cell});
}

// kNoRow for an invalid slot or device, or a row outside the virtual string table.
uint16_t PackStringRow(int slot, int device) {
  const int e = PackEntityId(slot, device);
  if (e == 0) return kNoRow;
  const uint16_t row = FindIndexedRow(ptrZulBatVirtualStringIndex, e);
  return row < kMaxVirtualStrings ? row : kNoRow;
}

uint16_t PackCellRow(int e, int cell) {
  const uint16_t row = FindIndexedRow(ptrZulBatVirtualBatteryIndex, e, cell);
  return row < kMaxJars ? row : kNoRow;
}

const char* PackMakerName(uint8_t maker) {
  return maker == kPackNarada ? "Narada" : maker == kPackDelta ? "Delta" : "unknown";
}

// Returns the pack's virtual string row, or kNoRow with the reason reported; an existing pack is
// returned unchanged, whatever maker or cell count is passed.
uint16_t CreatePackString(int slot, int device, PackMaker maker, int cells) {
  const int e = PackEntityId(slot, device);
  char detail[64];
  if (e == 0 || (maker != kPackNarada && maker != kPackDelta) || cells < 1 ||
      cells > kMaxPackCells) {
    std::snprintf(detail, sizeof detail, "MBI %d device %d, maker %d, %d cells", slot, device,
                  static_cast<int>(maker), cells);
    HandleError(-1, "CreatePackString", detail, "CreatePackString()");
    return kNoRow;
  }
  if (!SegmentAttached(ptrZulBatVirtualStringIndex) || !SegmentAttached(ptrZulBatBatteryIndex) ||
      !SegmentAttached(ptrZulBatVirtualBatteryIndex)) {
    return kNoRow;
  }
  const uint16_t existing = PackStringRow(slot, device);
  if (existing != kNoRow) return existing;
  const IndexColumn* jars = ptrZulBatBatteryIndex;
  // Room for every cell is checked before anything is added, e.g. with 710 of 720 jar rows used a
  // 16-cell pack is refused.
  if (jars->intNumberOfRows + cells > jars->usMaximumNumberOfRows) {
    std::snprintf(detail, sizeof detail, "pack %d: no room for %d cells", e, cells);
    HandleError(-1, "CreatePackString", detail, "CreatePackString()");
    return kNoRow;
  }
  const int16_t id[1] = {static_cast<int16_t>(e)};
  const uint16_t row = EntityAdd(ptrZulBatVirtualStringIndex, id, active);
  // StringAt yields null when EntityAdd returned a row beyond the table, which is how a full table
  // shows here.
  ZulBatVirtualStringDefinations* v = StringAt(row);
  if (v == nullptr) {
    std::snprintf(detail, sizeof detail, "pack %d: virtual string table full", e);
    HandleError(-1, "CreatePackString", detail, "CreatePackString()");
    return kNoRow;
  }
  InitializeVirtualString(row, e, 0, 0, 0, 0);
  char* name = reinterpret_cast<char*>(v->ucZulBatVirtualStringName);
  std::snprintf(name, sizeof v->ucZulBatVirtualStringName, "%s Battery Pack %d",
                PackMakerName(maker), device);
  std::snprintf(v->cZulBatVirtualStringBatteryManuf, sizeof v->cZulBatVirtualStringBatteryManuf,
                "%s", PackMakerName(maker));
  v->usZulBatVirtualStringJars = static_cast<uint16_t>(cells);
  v->ucZulBatVirtualStringBatteryPackMbi = static_cast<uint8_t>(slot);
  v->ucZulBatVirtualStringBatteryPackDevice = static_cast<uint8_t>(device);
  v->ucZulBatVirtualStringBatteryPackType = maker;
  // Stops at the first cell that cannot be added but still returns the string row; the jar count
  // keeps the requested number, with only the cells added so far present.
  for (int cell = 1; cell <= cells; ++cell) {
    if (AddCell(e, cell) == kNoRow) {
      std::snprintf(detail, sizeof detail, "pack %d cell %d: jar table full", e, cell);
      HandleError(-1, "CreatePackString", detail, "CreatePackString()");
      break;
    }
  }
  // The three indexes are re-sorted once after all rows are added, not after each.
  SortUsingHash(ptrZulBatBatteryIndex);
  SortUsingHash(ptrZulBatVirtualBatteryIndex);
  SortUsingHash(ptrZulBatVirtualStringIndex);
  return row;
}

// Returns 0, or kNoRow (as int) for an invalid or absent pack; every cell number up to
// kMaxJarsPerString is searched and each one found is freed before the virtual string is deleted.
int DeletePackString(int slot, int device) {
  const int e = PackEntityId(slot, device);
  if (e == 0 || PackStringRow(slot, device) == kNoRow) return kNoRow;
  for (int cell = 1; cell <= kMaxJarsPerString; ++cell) {
    const uint16_t row = PackCellRow(e, cell);
    if (row != kNoRow) FreeCell(row);
  }
  DeleteVirtualString(e);
  return 0;
}

ZulBatVirtualStringDefinations* PackStringOf(int slot, int device) {
  return StringAt(PackStringRow(slot, device));
}

ZulBatJarDefinations* PackCellOf(int slot, int device, int cell) {
  return JarAt(PackCellRow(PackEntityId(slot, device), cell));
}

// Does nothing for an absent pack; otherwise the status is set to normal on every call and each
// has flag decides whether its group of fields is overwritten.
void ApplyPackValues(uint8_t slot, uint8_t device, const PackValues& values) {
  ZulBatVirtualStringDefinations* v = PackStringOf(slot, device);
  if (v == nullptr) return;
  v->usZulBatVirtualStringStatus = kStringNormal;
  if (values.hasPack) {
    v->usZulBatVirtualStringVoltage = values.voltage;
    v->sZulBatVirtualStringCurrent = values.current;
    v->sZulBatVirtualStringDischargeCurrent = values.dischargeCurrent;
    // Ripple current is not read from packs, so it always carries the no-value marker.
    v->usZulBatVirtualStringRippleCurrent = kPackNoValue;
    v->usZulBatVirtualStringRemaingCapacity = values.capacity;
    v->usZulBatVirtualStringStateOfCharge = values.stateOfCharge;
    v->ucZulBatVirtualStringStateOfHealth = values.stateOfHealth;
  }
  if (values.hasStatus) {
    // Only bit 0 of the device status follows the poll; the other bits are kept.
    v->ucZulBatVirtualStringModBusDeviceStatus = static_cast<uint8_t>(
        values.deviceStatusBit ? (v->ucZulBatVirtualStringModBusDeviceStatus | 1)
                               : (v->ucZulBatVirtualStringModBusDeviceStatus & ~1u));
  }
  if (values.hasAlarms) {
    v->usZulBatVirtualStringBatteryPackAlarms = values.alarms;
    // Alarm status 2 when any alarm bit is set, otherwise 1.
    v->usZulBatVirtualStringBatteryPackAlarmStatus = values.alarms != 0 ? 2 : 1;
  }
  if (values.hasDischargeEvents) v->usZulBatVirtualStringDischargeEvents = values.dischargeEvents;
  // An out-of-range cell count is ignored and the previous count kept.
  if (values.cellCount >= 1 && values.cellCount <= kMaxPackCells) {
    v->usZulBatVirtualStringJars = values.cellCount;
  }
  if (values.hasIdentity) {
    std::snprintf(v->cZulBatVirtualStringSoftwareVersion,
                  sizeof v->cZulBatVirtualStringSoftwareVersion, "%.15s", values.software);
    std::snprintf(v->cZulBatVirtualStringHardwareVersion,
                  sizeof v->cZulBatVirtualStringHardwareVersion, "%.15s", values.hardware);
    // Model and serial are overwritten only when the poll supplied a non-empty text, while the
    // version texts are always copied.
    if (values.model[0] != 0) {
      std::snprintf(v->cZulBatVirtualStringBatteryModel, sizeof v->cZulBatVirtualStringBatteryModel,
                    "%.32s", values.model);
    }
    if (values.serial[0] != 0) {
      std::snprintf(v->cZulBatVirtualStringSerialNumber, sizeof v->cZulBatVirtualStringSerialNumber,
                    "%.23s", values.serial);
    }
  }
  if (values.hasManufactureDate)
    v->uiZulBatVirtualStringBatteryManufactureDate = values.manufactureDate;
  // One timestamp is shared by every cell measured in this call.
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  for (int c = 1; c <= kMaxPackCells; ++c) {
    ZulBatJarDefinations* jar = PackCellOf(slot, device, c);
    // Cell numbers without a jar row are skipped, so a pack with fewer cells ignores the rest of
    // the arrays.
    if (jar == nullptr) continue;
    if (values.hasCellVoltages) {
      jar->usZulBatJarVoltage = values.cellVoltage[c - 1];
      jar->usZulBatJarVoltageHiRes = values.cellVoltageHiRes[c - 1];
      jar->usZulBatJarSensorStatus = kJarNormal;
    }
    if (values.cellTemperatureSet[c - 1]) {
      jar->sZulBatJarTemperature = values.cellTemperature[c - 1];
      jar->ucZulBatJarTemperatureMeasurementStatus = 1;
      jar->iZulBatJarTemperatureMeasureTime = now;
    }
  }
  if (values.hasCellVoltages) {
    // The pack's spread of cell voltages, as a string's jar-voltage delta.
    uint16_t low = 0xFFFF, high = 0;
    // Uses the jar count possibly just updated from cellCount, capped at kMaxPackCells; e.g.
    // hi-res readings 3301, 3295, 3310 give highest 3310, lowest 3295, delta 15.
    for (int c = 0; c < v->usZulBatVirtualStringJars && c < kMaxPackCells; ++c) {
      const uint16_t hiRes = values.cellVoltageHiRes[c];
      if (hiRes < low) low = hiRes;
      if (hiRes > high) high = hiRes;
    }
    // With a jar count of 0 the loop does not run, low stays 0xFFFF and high 0, so the previous
    // spread is kept.
    if (high >= low) {
      v->usZulBatVirtualStringJarVoltageHighestHiRes = high;
      v->usZulBatVirtualStringJarVoltageLowestHiRes = low;
      v->usZulBatVirtualStringJarVoltageDeltaHiRes = static_cast<uint16_t>(high - low);
    }
  }
}

// Leaves identity texts and the highest and lowest cell voltages untouched; only the delta and the
// live readings get no-value markers, and every cell is flagged as a sensor fault.
void MarkPackNoValue(uint8_t slot, uint8_t device) {
  ZulBatVirtualStringDefinations* v = PackStringOf(slot, device);
  if (v == nullptr) return;
  v->usZulBatVirtualStringStatus = kStringNoSensorAnswering;
  v->usZulBatVirtualStringVoltage = kPackNoValue;
  v->sZulBatVirtualStringCurrent = static_cast<int16_t>(kPackNoValue);
  v->sZulBatVirtualStringDischargeCurrent = static_cast<int16_t>(kPackNoValue);
  v->usZulBatVirtualStringRippleCurrent = kPackNoValue;
  v->usZulBatVirtualStringRemaingCapacity = kPackNoValue;
  v->usZulBatVirtualStringStateOfCharge = kPackNoValue;
  v->ucZulBatVirtualStringStateOfHealth = kPackNoHealth;
  v->usZulBatVirtualStringJarVoltageDeltaHiRes = kPackNoValue;
  for (int c = 1; c <= kMaxPackCells; ++c) {
    ZulBatJarDefinations* jar = PackCellOf(slot, device, c);
    if (jar == nullptr) continue;
    jar->usZulBatJarSensorStatus = kJarSensorFault;
    jar->usZulBatJarVoltage = kPackNoValue;
    jar->usZulBatJarVoltageHiRes = kPackNoValue;
    jar->sZulBatJarTemperature = static_cast<int16_t>(kPackNoValue);
  }
}
