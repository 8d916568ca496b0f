/*
 * Gives ProcessThermalinkGroup an empty body that ignores the port it is passed.
 */
#include "cellpoll/pending_features.h"

void ProcessThermalinkGroup(int) {}
