// Virtual strings: a physical string split into substrings of equal jar count, each
// published as a virtual string of its own. A substring's jars are rows of the
// virtual-jar index that share their row number with the physical jar they stand
// for, so the jar record, birth certificate and properties serve both.
#pragma once

#include <cstdint>

#include "common/records/property_records.h"
#include "common/records/layout.h"
#include "common/records/oid.h"
#include "common/model/model_rows.h"

constexpr SegmentKey kVirtualStringIndexKey = 911146;
constexpr SegmentKey kVirtualJarIndexKey = 911147;

// Property array keys and OID columns of the virtual-string table.
constexpr SegmentKey kVirtualStringVoltageKey = 1114616;
constexpr SegmentKey kVirtualStringJarVoltageDeltaKey = 11146110;
constexpr SegmentKey kVirtualStringDischargeStatusKey = 11146112;
constexpr SegmentKey kVirtualStringSensorComStatusKey = 11146114;
constexpr SegmentKey kVirtualStringAggregateAdmitStatusKey = 11146137;
constexpr SegmentKey kVirtualStringBatteryPackAlarmStatusKey = 11146140;
constexpr SegmentKey kVirtualStringDischargeCurrentKey = 11146111;
constexpr uint16_t kVirtualStringVoltageColumn = 6;
constexpr uint16_t kVirtualStringJarVoltageDeltaColumn = 10;
constexpr uint16_t kVirtualStringDischargeCurrentColumn = 11;
constexpr uint16_t kVirtualStringDischargeStatusColumn = 12;
constexpr uint16_t kVirtualStringSensorComStatusColumn = 14;
constexpr uint16_t kVirtualStringAggregateAdmitStatusColumn = 37;
constexpr uint16_t kVirtualStringBatteryPackAlarmStatusColumn = 40;

// ucZulBatEnableVirtualStrings
enum VirtualStringMode : int32_t {
  virtualStringsDisabled = 1,
  virtualStringsCombined = 2,
  virtualStringsSplit = 3,
};

constexpr int kMaxSubstrings = 6;
// A substring's discharge current may be read by RIM 1..8 (entity kRimEntityBase + n).
constexpr int kMaxRim = 8;
constexpr int kMaxSubstringEntityId = 1806;
constexpr int kDeleteListEntries = 31;

// 1.3.6.1.4.1.61937.1.1.1.4.6.1.column.entityId
OID VirtualStringPropertyOid(uint16_t column, uint16_t entityId);

// Mode 3: builds the split strings of parent entityId / 100 and answers the row of
// entityId; mode 2: the combined string (never built). Else kNoRow.
uint16_t CreateVirtualString(int entityId);
// Combined virtual strings are never built: always kNoRow (mode set to 1 unless 2 or 3).
uint16_t CreateCombinedVirtualString(int virtualString);
// (Re)builds every substring of the parent from its substring and jar-per-substring
// counts. A split that does not fit the parent's jars is refused and nothing is built.
// Returns the parent string row, or kNoRow.
uint16_t CreateSplitVirtualStrings(int parentString);
// Deletes the parent's substrings numbered above substringCount (up to 6).
int DeleteSubstrings(int parentString, int substringCount);
// Deletes virtual string entityId (65..67 stand for 1..3) with its properties.
// Returns 0, or kNoRow when it did not exist.
int DeleteVirtualString(int entityId);
int DeleteReferencesToVirtualStrings(int entityId);
// Puts entityId into the first zero entry; returns that index, or -1 when full.
int AddEntityIdToDeleteList(uint16_t* list, int length, uint16_t entityId);
// Returns 1 when the record was initialised anew, else 0.
int InitializeVirtualString(uint16_t row, int entityId, int split, int parentString, int substring,
                            int jarsPerSubstring);
// Returns 1 when the substring's current alarms were created, else 0.
int InitializeVirtualStringCurrentAlarms(uint16_t row);
// Float-current and ripple-current properties of substring row `row` (entity ID
// `entityId`). Returns 0, or -1 when the substring record is absent.
int InitVirtualStringFcsAlarms(uint16_t row, int entityId);
// Ground monitor `ugm` (1 or 2) learns which substring it watches (row + 1) and that
// substring's voltage.
void LinkUgmToSubstring(int ugm, uint16_t virtualStringRow, uint16_t substringVoltage);
// Maps the parent's jars onto substring entityId. Returns the number of jars mapped,
// or -1 when the substring or its parent is missing.
int AddJarsToSubstring(int entityId);
int RemoveJarsFromNonexistantSubstrings(int parentString);
// Takes jar row `jarRow` out of whatever substring holds it (a jar being erased).
// Returns 1 when it was mapped, else 0.
int FreeVirtualJar(uint16_t jarRow);
// Recomputes values, status and summary of one substring from its jars and folds
// its alarms into `working`. Nothing happens when parent or substring is missing.
void UpdateSubstring(int entityId, WorkingAlarmStatus* working);
uint16_t GetTheSplitStringStatus(int entityId);
// The more important of two string statuses.
uint16_t MergeStringStatus(uint16_t status, uint16_t newStatus);
int UpdateTheVirtualStringAdmittanceStatus(int stringNumber, int jarNumber);
int UpdateTheVirtualStringPollingArrow(uint16_t jarRow, int arrowState);
int InitCombinedVirtualStrings(int force);
void DisplayVirtualStrings();
// The next existing virtual-string entity ID after entityId (0 = first), or 0 at the end.
int NextVirtualStringEntityID(int entityId, int split);
