// Table handlers of the remote units under 1.3.6.1.4.1.61937.1.1.1.5.1: units (.1),
// relay inputs (.2), relay outputs (.3), ground-fault monitors (.4), float-current
// sensors (.5) and Modbus devices (.6). A committed SET raises the record's update
// word so that main stores the change in the unit's file.
#pragma once

#include <cstdint>

int ZulRaUnitTable(uint16_t* op);
int ZulRaInputTable(uint16_t* op);
int ZulRaOutputTable(uint16_t* op);
int ZulRaUgmTable(uint16_t* op);
int ZulRaFcsTable(uint16_t* op);
int ZulRaMbiDeviceTable(uint16_t* op);
