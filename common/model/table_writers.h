// main's setup-file apply and cellpoll's discovery both add string, jar and property
// rows. Adding a row finds the key, then takes a free row, with no lock between the
// processes, so two writers adding the same jar at once leave it in the index twice.
// The two therefore never run at once: each raises its own word (ucSetupRunning,
// discovering), then looks at the other's, and backs off when it is up. With a full
// barrier between the store and the load at least one of two racing writers sees the
// other, so both may back off but never both go on. A writer that backed off tries
// again on its next pass.
#pragma once

#include "common/records/common_records.h"

// Raises ucSetupRunning; false (and the word lowered again) while a discovery runs.
bool BeginSetupApply(CommonVolatileMemory* cvm);
void EndSetupApply(CommonVolatileMemory* cvm);

// Raises discovering; false (and the word lowered again) while a setup file is applied.
bool BeginDiscovery(CommonVolatileMemory* cvm);
void EndDiscovery(CommonVolatileMemory* cvm);
