/*
 * Cross-checks the battery model in the shared database and gathers each disagreement as one line
 * of text. Check first compares the string, jar, substring and virtual jar indexes with their
 * object records. It then checks each property array listed by ModelPropertyArrays against the
 * analog or discrete property table. Last, it checks every table row back against the record it
 * points at. The checks read the database through the global segment pointers and carry on past
 * each problem, so one run reports them all.
 */
#include "common/testing/model_checker.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/virtual_strings.h"
#include "common/records/battery_records.h"
#include "common/records/property_records.h"

namespace site_testing {
namespace {

// Which kind of object an element of a property array belongs to; it selects the index used for
// liveness, the array capacity and the OID builder.
enum class Owner { string, jar, substring };

// One per-object property array: the segment key that table rows name, whether the elements are
// AnalogProperties or DiscreteProperties, the array's base pointer, its owner kind, and the column
// passed to the OID builder.
struct PropertyArray {
  SegmentKey key;
  bool analog;
  void* base;
  Owner owner;
  uint16_t column;
};

// Built on each call, so the base pointers are those the segment pointers hold at that moment; the
// list feeds both the per-record check and the key lookup of the table check.
std::vector<PropertyArray> ModelPropertyArrays() {
  return {
      {kStringVoltageKey, true, ptrZulBatStringVoltageAP, Owner::string, kStringVoltageColumn},
      {kStringJarVoltageDeltaKey, true, ptrZulBatStringJarVoltageDeltaAP, Owner::string,
       kStringJarVoltageDeltaColumn},
      {kStringFloatCurrentKey, true, ptrZulBatStringCurrentAP, Owner::string,
       kStringFloatCurrentColumn},
      {kStringRippleCurrentKey, true, ptrZulBatStringRippleCurrentAP, Owner::string,
       kStringRippleCurrentColumn},
      {kStringDischargeCurrentKey, true, ptrZulBatStringDischargeCurrentAP, Owner::string,
       kStringDischargeCurrentColumn},
      {kStringDischargeStatusKey, false, ptrZulBatStringDischargeStatusDP, Owner::string,
       kStringDischargeStatusColumn},
      {kStringSensorComStatusKey, false, ptrZulBatStringSensorComStatusDP, Owner::string,
       kStringSensorComStatusColumn},
      {kStringAggregateAdmitStatusKey, false, ptrZulBatStringAggregateAdmitStatusDP,
       Owner::string, kStringAggregateAdmitStatusColumn},
      {kJarVoltageKey, true, ptrZulBatBatteryVoltageAP, Owner::jar, kJarVoltageColumn},
      {kJarTemperatureKey, true, ptrZulBatBatteryTemperatureAP, Owner::jar,
       kJarTemperatureColumn},
      {kJarAdmittanceChangeKey, true, ptrZulBatBatteryCellCondChangeAP, Owner::jar,
       kJarAdmittanceChangeColumn},
      {kJarElectrolyteLevelKey, false, ptrZulBatBatteryElectrolyteLevelDP, Owner::jar,
       kJarElectrolyteLevelColumn},
      {kVirtualStringVoltageKey, true, ptrZulBatVirtualStringVoltageAP, Owner::substring,
       kVirtualStringVoltageColumn},
      {kVirtualStringJarVoltageDeltaKey, true, ptrZulBatVirtualStringJarVoltageDeltaAP,
       Owner::substring, kVirtualStringJarVoltageDeltaColumn},
      {kVirtualStringDischargeCurrentKey, true, ptrZulBatVirtualStringDischargeCurrentAP,
       Owner::substring, kVirtualStringDischargeCurrentColumn},
      {kVirtualStringDischargeStatusKey, false, ptrZulBatVirtualStringDischargeStatusDP,
       Owner::substring, kVirtualStringDischargeStatusColumn},
      {kVirtualStringSensorComStatusKey, false, ptrZulBatVirtualStringSensorComStatusDP,
       Owner::substring, kVirtualStringSensorComStatusColumn},
      {kVirtualStringAggregateAdmitStatusKey, false,
       ptrZulBatVirtualStringAggregateAdmitStatusDP, Owner::substring,
       kVirtualStringAggregateAdmitStatusColumn},
      {kVirtualStringBatteryPackAlarmStatusKey, false,
       ptrZulBatVirtualStringBatteryPackAlarmStatusDP, Owner::substring,
       kVirtualStringBatteryPackAlarmStatusColumn},
  };
}

class ModelChecker {
 public:
  std::vector<std::string> Check() {
    problems_.clear();
    CheckStrings();
    CheckJars();
    CheckSubstrings();
    CheckVirtualJars();
    for (const PropertyArray& array : ModelPropertyArrays()) CheckPropertyRecords(array);
    CheckPropertyTable(ptrAnalogPropertyTable, true);
    CheckPropertyTable(ptrDiscretePropertyTable, false);
    return problems_;
  }

 private:
  template <typename... Args>
  void Problem(const char* format, Args... args) {
    // Text longer than 199 characters is cut short by snprintf.
    char text[200];
    std::snprintf(text, sizeof(text), format, args...);
    problems_.push_back(text);
  }

  // Makes two checks on one index. The header's row count must equal the number of rows whose
  // status is anything but notInService. The logical walk must visit exactly as many rows as have
  // status active.
  void CheckCount(const IndexColumn* table, const char* name) {
    int activeRows = 0;
    for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
      if (table->Row(r).eRowStatus != notInService) ++activeRows;
    }
    if (activeRows != table->intNumberOfRows) {
      Problem("%s counts %d rows, holds %d", name, table->intNumberOfRows, activeRows);
    }
    int walked = 0;
    // The walk stops once it has gone one row past capacity, so a cycle in the row links shows up
    // as a count mismatch instead of an endless loop.
    for (uint16_t r = NextLogicalRow(table, kFirstOfWalk);
         r != kNoRow && walked <= table->usMaximumNumberOfRows; r = NextLogicalRow(table, r)) {
      ++walked;
    }
    int activeOnly = 0;
    for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
      if (table->Row(r).eRowStatus == active) ++activeOnly;
    }
    if (walked != activeOnly) Problem("%s walks %d of %d active rows", name, walked, activeOnly);
  }

  // A row beyond the array's capacity counts as inactive, so looking up an out-of-range value
  // never reads past the index.
  bool StringActive(uint16_t row) const {
    return row < kMaxStrings && ptrZulBatStringIndex->Row(row).eRowStatus == active;
  }
  bool JarActive(uint16_t row) const {
    return row < kMaxJars && ptrZulBatBatteryIndex->Row(row).eRowStatus == active;
  }
  bool SubstringActive(uint16_t row) const {
    return row < kMaxVirtualStrings && ptrZulBatVirtualStringIndex->Row(row).eRowStatus == active;
  }

  // Free rows must hold no record. Each active row needs a ready record and a string number from 1
  // to kMaxStrings that no other row uses. The battery record's string count must equal the number
  // of distinct in-range numbers found.
  void CheckStrings() {
    CheckCount(ptrZulBatStringIndex, "string index");
    std::set<int> seen;
    for (uint16_t r = 0; r < kMaxStrings; ++r) {
      const ZulBatStringDefinations& s = ptrZulBatStringObjects[r];
      if (!StringActive(r)) {
        if (s.usZulBatStringInitialized != 0) Problem("free string row %u holds a record", r);
        continue;
      }
      const int number = ptrZulBatStringIndex->Row(r).sRowIndex[0];
      // insert returns false for a number already in the set, so a duplicate is reported on its
      // second row; out-of-range numbers are never inserted.
      if (number < 1 || number > kMaxStrings || !seen.insert(number).second) {
        Problem("string row %u has number %d", r, number);
      }
      if (s.usZulBatStringInitialized != kStringReady) Problem("string row %u not initialised", r);
    }
    if (ptrZulBatAgentObjects->usZulBatStrings != seen.size()) {
      Problem("battery record counts %u strings, index has %zu",
              ptrZulBatAgentObjects->usZulBatStrings, seen.size());
    }
  }

  // Jar rows are keyed by string number and jar number. The jar record and the birth certificate
  // at the same row must both be empty when the row is free, and both be ready and match that key
  // when it is active.
  void CheckJars() {
    CheckCount(ptrZulBatBatteryIndex, "jar index");
    std::set<std::pair<int, int>> seen;
    for (uint16_t r = 0; r < kMaxJars; ++r) {
      const ZulBatJarDefinations& j = ptrZulBatBatteryObjects[r];
      const ZulBatJarBirthCertificateDefinations& b = ptrZulBatJarBirthCertificateObjects[r];
      if (!JarActive(r)) {
        if (j.usZulBatBatteryInitialized != 0 || b.usZulBatJarBirthCertInitialized != 0) {
          Problem("free jar row %u holds a record", r);
        }
        continue;
      }
      const IndexRow& row = ptrZulBatBatteryIndex->Row(r);
      const int s = row.sRowIndex[0];
      const int n = row.sRowIndex[1];
      if (!seen.insert({s, n}).second) Problem("jar %d.%d appears twice", s, n);
      const int16_t index[1] = {static_cast<int16_t>(s)};
      // The string number is looked up in the string index, so a jar whose string row is gone is
      // caught even if its own record is intact.
      if (FindTheEntityRow(ptrZulBatStringIndex, index) == kNoRow) {
        Problem("jar row %u belongs to missing string %d", r, s);
      }
      if (n < 1 || n > kMaxJarsPerString) Problem("jar row %u has number %d", r, n);
      if (j.usZulBatBatteryInitialized != kJarReady || j.usZulBatJarPhysicalStringNumber != s ||
          j.usZulBatJarPhysicalJarNumber != n) {
        Problem("jar row %u record does not match %d.%d", r, s, n);
      }
      if (b.usZulBatJarBirthCertInitialized != kBirthCertificateReady) {
        Problem("jar row %u has no birth certificate", r);
      }
    }
  }

  // A substring's entity number packs its parent and its place: the quotient by kSubstringIdFactor
  // is the string number and the remainder is the place. With a factor F, the number 3F+2 names
  // place 2 of string 3.
  void CheckSubstrings() {
    CheckCount(ptrZulBatVirtualStringIndex, "virtual string index");
    for (uint16_t r = 0; r < kMaxVirtualStrings; ++r) {
      const ZulBatVirtualStringDefinations& v = ptrZulBatVirtualStringObjects[r];
      if (!SubstringActive(r)) {
        if (v.usZulBatVirtualStringInitialized != 0) Problem("free substring row %u in use", r);
        continue;
      }
      const int e = ptrZulBatVirtualStringIndex->Row(r).sRowIndex[0];
      const int p = e / kSubstringIdFactor;
      const int16_t index[1] = {static_cast<int16_t>(p)};
      const uint16_t parentRow = FindTheEntityRow(ptrZulBatStringIndex, index);
      if (parentRow == kNoRow) {
        Problem("substring %d has no parent", e);
        continue;
      }
      const ZulBatStringDefinations& parent = ptrZulBatStringObjects[parentRow];
      // The place may not exceed the parent's substring count, and the substring record's jar
      // count and parent number must repeat the parent's split.
      if (e % kSubstringIdFactor > parent.ucZulBatStringSubStringsPerString ||
          v.usZulBatVirtualStringJars != parent.ucZulBatStringJarsPerSubString ||
          v.ucZulBatVirtualStringParentString != p) {
        Problem("substring %d does not match its parent's split", e);
      }
    }
  }

  // The virtual jar index shares row numbers with the jar arrays, so its row r maps jar row r to
  // place k of substring e. An unmapped jar must name no substring. A mapped jar must be active,
  // its substring must exist, and its record must agree with the mapping.
  void CheckVirtualJars() {
    const IndexColumn* table = ptrZulBatVirtualBatteryIndex;
    CheckCount(table, "virtual jar index");
    for (uint16_t r = 0; r < kMaxJars; ++r) {
      const ZulBatJarDefinations& j = ptrZulBatBatteryObjects[r];
      const bool mapped = table->Row(r).eRowStatus == active;
      if (!mapped) {
        if (j.uiZulBatJarVirtualStringEntityID != 0) {
          Problem("jar row %u names substring %u but is not mapped", r,
                  j.uiZulBatJarVirtualStringEntityID);
        }
        continue;
      }
      const int e = table->Row(r).sRowIndex[0];
      const int k = table->Row(r).sRowIndex[1];
      if (!JarActive(r)) {
        Problem("virtual jar %d.%d points at free jar row %u", e, k, r);
        continue;
      }
      const int16_t index[1] = {static_cast<int16_t>(e)};
      const uint16_t vsRow = FindTheEntityRow(ptrZulBatVirtualStringIndex, index);
      if (vsRow == kNoRow) {
        Problem("virtual jar row %u belongs to missing substring %d", r, e);
        continue;
      }
      const ZulBatVirtualStringDefinations& v = ptrZulBatVirtualStringObjects[vsRow];
      // Place k counts from 1 at the substring's starting jar, so starting jar 5 and k = 3 must
      // give physical jar 7.
      if (j.uiZulBatJarVirtualStringEntityID != e ||
          j.usZulBatJarPhysicalStringNumber != e / kSubstringIdFactor ||
          j.usZulBatJarPhysicalJarNumber != v.ucZulBatVirtualStringParentStartingJar + k - 1) {
        Problem("virtual jar %d.%d maps the wrong jar (row %u)", e, k, r);
      }
    }
  }

  // The owner of element `e` of an array, or kNoRow; fills `oid` with its expected OID.
  uint16_t ExpectedOid(const PropertyArray& array, uint16_t e, OID* oid) {
    // For a live owner this returns e itself, since each property array is indexed by its owner's
    // row, and it builds the OID from that row's index values.
    switch (array.owner) {
      case Owner::string:
        if (!StringActive(e)) return kNoRow;
        *oid = StringPropertyOid(array.column,
                                 static_cast<uint16_t>(ptrZulBatStringIndex->Row(e).sRowIndex[0]));
        return e;
      case Owner::jar: {
        if (!JarActive(e)) return kNoRow;
        const IndexRow& row = ptrZulBatBatteryIndex->Row(e);
        *oid = JarPropertyOid(array.column, static_cast<uint16_t>(row.sRowIndex[0]),
                              static_cast<uint16_t>(row.sRowIndex[1]));
        return e;
      }
      case Owner::substring:
        if (!SubstringActive(e)) return kNoRow;
        *oid = VirtualStringPropertyOid(
            array.column, static_cast<uint16_t>(ptrZulBatVirtualStringIndex->Row(e).sRowIndex[0]));
        return e;
    }
    // Reached only for a value outside the three enumerators.
    return kNoRow;
  }

  // The length of a property array, which is the capacity of its owner's object arrays.
  static int Capacity(Owner owner) {
    return owner == Owner::string ? kMaxStrings
                                  : owner == Owner::jar ? kMaxJars : kMaxVirtualStrings;
  }

  // Each initialised record belongs to a live object, and its table row (if any)
  // publishes exactly it under the object's OID.
  void CheckPropertyRecords(const PropertyArray& array) {
    // Liveness is worked out for every element but used only for initialised records, so an
    // uninitialised record is never a problem, whether its object is free or live.
    for (int e = 0; e < Capacity(array.owner); ++e) {
      uint16_t initialized;
      uint16_t row;
      if (array.analog) {
        const AnalogProperties& p = static_cast<AnalogProperties*>(array.base)[e];
        initialized = p.usInitialized == kAnalogPropertyReady;
        row = p.usAnalogIndexRow;
      } else {
        const DiscreteProperties& p = static_cast<DiscreteProperties*>(array.base)[e];
        initialized = p.usInitialized == kDiscretePropertyReady;
        row = p.usDiscreteIndexRow;
      }
      OID oid{};
      const bool alive = ExpectedOid(array, static_cast<uint16_t>(e), &oid) != kNoRow;
      if (!initialized) continue;
      if (!alive) {
        Problem("property %d of key %d outlives its object", e, array.key);
        continue;
      }
      if (row == kNoRow) continue;  // not published: the table was full
      const IndexColumn* table = array.analog ? ptrAnalogPropertyTable : ptrDiscretePropertyTable;
      // The expected offset is the element number times the element size; for example, element 4
      // of an analog array sits at 4 * sizeof(AnalogProperties).
      const size_t size = array.analog ? sizeof(AnalogProperties) : sizeof(DiscreteProperties);
      const IndexRow& entry = table->Row(row);
      // The row must be active, name this array's key and element offset, and carry the same OID
      // length and the same values over that length.
      if (entry.eRowStatus != active || entry.kTargetMemoryKey != array.key ||
          entry.uiTargetMemoryOffset != e * size ||
          entry.oidIndex.usOIDLength != oid.usOIDLength ||
          std::memcmp(entry.oidIndex.usOIDValue, oid.usOIDValue,
                      oid.usOIDLength * sizeof(uint16_t)) != 0) {
        Problem("property %d of key %d: table row %u does not publish it", e, array.key, row);
      }
    }
  }

  // Every published row of the model's arrays points at a live, initialised record
  // that names this row.
  void CheckPropertyTable(const IndexColumn* table, bool analog) {
    // Every row not notInService is checked, whatever its other status. Rows whose key belongs to
    // no array listed here are skipped as another model's.
    CheckCount(table, analog ? "analog table" : "discrete table");
    std::map<SegmentKey, PropertyArray> arrays;
    for (const PropertyArray& array : ModelPropertyArrays()) arrays[array.key] = array;
    for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
      const IndexRow& entry = table->Row(r);
      if (entry.eRowStatus == notInService) continue;
      auto found = arrays.find(entry.kTargetMemoryKey);
      if (found == arrays.end()) continue;  // another model's property
      const PropertyArray& array = found->second;
      const size_t size = analog ? sizeof(AnalogProperties) : sizeof(DiscreteProperties);
      // The element number is the offset divided by the element size, truncated, so an offset of 3
      // * size gives element 3.
      const uint32_t e = entry.uiTargetMemoryOffset / static_cast<uint32_t>(size);
      // This also reports a discrete-table row that names an analog array, and the reverse.
      if (array.analog != analog || e >= static_cast<uint32_t>(Capacity(array.owner))) {
        Problem("table row %u points outside key %d", r, array.key);
        continue;
      }
      OID oid{};
      if (ExpectedOid(array, static_cast<uint16_t>(e), &oid) == kNoRow) {
        Problem("table row %u (key %d) points at a free object %u", r, array.key, e);
        continue;
      }
      const uint16_t named = analog ? static_cast<AnalogProperties*>(array.base)[e].usAnalogIndexRow
                                    : static_cast<DiscreteProperties*>(array.base)[e]
                                          .usDiscreteIndexRow;
      // The record must name this row back, which closes the loop that the record check opens from
      // the other side.
      if (named != r) Problem("table row %u (key %d) names record row %u", r, array.key, named);
    }
  }

  std::vector<std::string> problems_;
};

}  // namespace

// A fresh checker per call, so problems from earlier calls never carry over.
std::vector<std::string> CheckModel() { return ModelChecker().Check(); }

}  // namespace site_testing
