// Table handlers of the maker subtree 1.3.6.1.4.1.61937.1.1.1: the battery agent
// scalars, strings, jars, virtual strings and their jars, banks, the controller
// scalars and the small controller's jars, inputs and outputs. A committed SET raises
// the record's update word so that main stores the change.
#pragma once

#include <cstdint>

int ZulBatValues(uint16_t* op);
int ZulBatStringTable(uint16_t* op);
int ZulBatBatteryTable(uint16_t* op);
int ZulBatVirtualStringTable(uint16_t* op);
int ZulBatVirtualBatteryTable(uint16_t* op);
int ZulBatBankTable(uint16_t* op);
int ZulDranelValues(uint16_t* op);
int ZulDranelJarTable(uint16_t* op);
int ZulDranelInputTable(uint16_t* op);
int ZulDranelOutputTable(uint16_t* op);
int ZulTQ7Objects(uint16_t* op);

// Publishes the small controller's eight jar voltages (index rows and analog
// properties) before the tables are served.
void InitZulDranelMIB();
