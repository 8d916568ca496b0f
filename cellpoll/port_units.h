// The port's remote units as the polling cycle uses them (port_units.cc); the thermal
// group of the port is in thermal_processing.h.
#ifndef CELLPOLL_PORT_UNITS_H_
#define CELLPOLL_PORT_UNITS_H_

#include <cstdint>

void GetStringDischargeCurrentFromRim(int stringNumber, uint16_t stringRow);
// The port's float-current and ground-fault units and its thermal group, folded into
// the controller summary and the string summary bits.
struct WorkingAlarmStatus;
void FoldPortUnitsIntoSummary(int port, WorkingAlarmStatus* summary, uint8_t* stringSummary);
// True when the port's float-current unit answers and its sensor is sound, so the
// string ripple voltage can be computed from its ripple current.
bool FloatCurrentUnitReady(int port);

#endif  // CELLPOLL_PORT_UNITS_H_
