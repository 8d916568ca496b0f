/*
 * Recomputes the substrings of a port's string when split virtual strings are on and updates are
 * not blocked; the combined-string update does nothing.
 */
#include "cellpoll/virtual_string_updates.h"

#include "common/db/shared_memory.h"
#include "common/db/volatile_memory.h"
#include "common/model/model_rows.h"
#include "common/model/virtual_strings.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"

void UpdateSplitVirtualStrings(int port, WorkingAlarmStatus* summary) {
  const ZulBatAgentDefinations* agent = RecordAt(ptrZulBatAgentObjects, 0, 1);
  // A missing agent record is treated like virtual strings not being split.
  if (agent == nullptr || agent->ucZulBatEnableVirtualStrings != virtualStringsSplit) return;
  if (Cvm()->ucBlockUpdateVirtualStrings != 0) return;
  if (StringRowOf(port) == kNoRow) return;
  // Substring k of the port has the id port * kSubstringIdFactor + k; each one folds its alarms
  // into summary.
  for (int k = 1; k <= kMaxSubstrings; ++k) UpdateSubstring(port * kSubstringIdFactor + k, summary);
}

void UpdateCombinedVirtualStrings() {
  // Combined virtual strings are never created; nothing to re-map.
}
