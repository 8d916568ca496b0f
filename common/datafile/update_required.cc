/*
 * Decides whether a string, a virtual string or the miscellaneous data needs its database file
 * written, by reading update-request words in shared-memory segments. For a string, the number is
 * mapped to a row through the current data file model, and the string's own record and property
 * arrays are tested in a fixed order; then each jar's row, again looked up by the model, is tested
 * the same way. The first raised word decides the reason, so the checks' order sets which code a
 * caller sees. The Pending wrappers differ only in letting a running discovery through the gate.
 */
#include "common/datafile/update_required.h"

#include <ctime>

#include "common/records/property_records.h"
#include "common/datafile/model_access.h"
#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/records/battery_records.h"

namespace {

constexpr uint32_t kAdmittanceRewriteSeconds = 1800;

// A detached property segment counts as not raised. The row is not bounds-checked here; each
// caller checks it against the segment size first.
bool Raised(const AnalogProperties* array, uint16_t row) {
  return SegmentAttached(array) && array[row].usUpdateRequired != 0;
}
bool Raised(const DiscreteProperties* array, uint16_t row) {
  return SegmentAttached(array) && array[row].usUpdateRequired != 0;
}

// Needs the common segment, a finished controller start-up, and either no discovery in progress or
// a caller that tolerates one.
bool WritingAllowed(const CommonVolatileMemory* cvm, bool duringDiscovery) {
  return SegmentAttached(cvm) && (duringDiscovery || cvm->discovering == 0) &&
         cvm->usSiteControllerInitComplete == kSiteControllerInitDone;
}

int StringUpdateReason(int stringNumber, bool duringDiscovery) {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (!WritingAllowed(cvm, duringDiscovery) || cvm->deleteDatabase != 0) return 0;
  const DataFileModel& model = CurrentDataFileModel();
  const uint16_t row = model.findString(stringNumber);
  if (row >= kMaxStrings || !SegmentAttached(ptrZulBatStringObjects)) return 0;
  ZulBatStringDefinations& s = ptrZulBatStringObjects[row];
  if (s.usZulBatStringDeleteRequired != 0) return 0;
  // Example: a measurement stored at 1000 s, read at 2801 s, gives 1801 > 1800. The time is
  // zeroed, so the next call goes on to the other checks.
  if (s.uiZulBatStringLastAdmittanceMeasTime != 0) {
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    if (now - s.uiZulBatStringLastAdmittanceMeasTime > kAdmittanceRewriteSeconds) {
      s.uiZulBatStringLastAdmittanceMeasTime = 0;
      return 1;
    }
  }
  if (s.usZulBatStringUpdateRequired != 0) return 10;
  if (Raised(ptrZulBatStringVoltageAP, row)) return 20;
  if (Raised(ptrZulBatStringCurrentAP, row)) return 30;
  if (Raised(ptrZulBatStringJarVoltageDeltaAP, row)) return 40;
  if (Raised(ptrZulBatStringDischargeCurrentAP, row)) return 50;
  if (Raised(ptrZulBatStringRippleCurrentAP, row)) return 60;
  if (Raised(ptrZulBatStringDischargeStatusDP, row)) return 70;
  if (Raised(ptrZulBatStringSensorComStatusDP, row)) return 80;
  // Jar numbers run from 1, and the count is clamped so a damaged record cannot ask for more jars
  // than the per-string limit.
  const int jars = s.usZulBatStringJars < kMaxJarsPerString ? s.usZulBatStringJars
                                                            : kMaxJarsPerString;
  for (int j = 1; j <= jars; ++j) {
    const uint16_t jarRow = model.findJar(stringNumber, j);
    // A jar the model cannot find, or a detached jar segment, skips only that jar rather than
    // ending the check.
    if (jarRow >= kMaxJars || !SegmentAttached(ptrZulBatBatteryObjects)) continue;
    if (ptrZulBatBatteryObjects[jarRow].usZulBatJarUpdateRequired != 0) return 100;
    if (Raised(ptrZulBatBatteryTemperatureAP, jarRow)) return 300;
    if (Raised(ptrZulBatBatteryVoltageAP, jarRow)) return 400;
    if (Raised(ptrZulBatBatteryCellCondChangeAP, jarRow)) return 500;
    if (Raised(ptrZulBatBatteryElectrolyteLevelDP, jarRow)) return 600;
  }
  return 0;
}

// The row indexes the virtual-string segment directly, with no model lookup and no database-delete
// test; any raised word gives 1, without a reason code.
int VirtualStringUpdateReason(uint16_t row, bool duringDiscovery) {
  if (!WritingAllowed(ptrCommonVolatileMemory, duringDiscovery) || row >= kMaxVirtualStrings ||
      !SegmentAttached(ptrZulBatVirtualStringObjects)) {
    return 0;
  }
  const ZulBatVirtualStringDefinations& vs = ptrZulBatVirtualStringObjects[row];
  if (vs.usZulBatVirtualStringDeleteRequired != 0) return 0;
  const bool raised =
      vs.usZulBatVirtualStringUpdateRequired != 0 || Raised(ptrZulBatVirtualStringVoltageAP, row) ||
      Raised(ptrZulBatVirtualStringCurrentAP, row) ||
      Raised(ptrZulBatVirtualStringJarVoltageDeltaAP, row) ||
      Raised(ptrZulBatVirtualStringDischargeCurrentAP, row) ||
      Raised(ptrZulBatVirtualStringRippleCurrentAP, row) ||
      Raised(ptrZulBatVirtualStringDischargeStatusDP, row) ||
      Raised(ptrZulBatVirtualStringSensorComStatusDP, row);
  return raised ? 1 : 0;
}

}  // namespace

int IsStringUpdateRequired(int stringNumber) { return StringUpdateReason(stringNumber, false); }
int IsStringUpdatePending(int stringNumber) { return StringUpdateReason(stringNumber, true); }
int IsVirtualStringUpdateRequired(uint16_t row) { return VirtualStringUpdateReason(row, false); }
int IsVirtualStringUpdatePending(uint16_t row) { return VirtualStringUpdateReason(row, true); }

// Counts the raised words instead of naming one, so the result is 0, 1 or 2.
int IsMiscDataUpdateRequired() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const ZulBatAgentDefinations* agent = ptrZulBatAgentObjects;
  int count = 0;
  if (SegmentAttached(cvm) && cvm->writeNonvolatileDataFile != 0) ++count;
  if (SegmentAttached(agent) && agent->usZulBatUpdateRequired != 0) ++count;
  return count;
}
