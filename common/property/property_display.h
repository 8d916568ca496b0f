// Console dumps of property arrays, printed only inside the console-debug guard.
#pragma once

#include "common/records/property_records.h"

// One line per initialised record of the first `count` records: value, limits,
// enables, state, seconds until a pending alarm is declared, trap text.
void AnalogPropertiesDisplay(const AnalogProperties* properties, int count);
void DiscretePropertiesDisplay(const DiscreteProperties* properties, int count);
