// Thermal groups under 1.3.6.1.4.1.61937.1.3.2.1: the system scalars (.1 status, .2
// monitoring control), the group entry (.3.1) and the temperature entry (.4.1). A
// committed SET raises the record's update word so that main stores the thermal files.
#pragma once

#include <cstdint>

int ZulThermalinkSystemValues(uint16_t* op);
int ZulThermalinkGroupTable(uint16_t* op);
int ZulThermalinkTemperatureTable(uint16_t* op);
