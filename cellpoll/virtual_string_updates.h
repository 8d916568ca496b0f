// The virtual-string work of a polling cycle, which the admittance measurement also
// runs while a jar settles.
#pragma once

#include "common/records/property_records.h"

// With split strings (option 3) and updates not blocked: every substring of the
// port's string recomputed, its alarms folded into `summary`.
void UpdateSplitVirtualStrings(int port, WorkingAlarmStatus* summary);
// With combined strings (option 2): their jar mapping refreshed.
void UpdateCombinedVirtualStrings();
