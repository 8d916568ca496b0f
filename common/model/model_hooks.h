// Calls from the battery model into parts of the system that are built elsewhere
// (equaliser, remote units). Each is a no-op until its owner
// fills it in; the model calls them at the points where the work belongs.
#pragma once

#include <cstdint>

// Runs the equaliser for one physical jar of a substring (cellpoll's equalise step).
void EqualizeSubstringJar(int stringNumber, int physicalJarNumber);
// Tells ground-fault monitor `ugm` (1 or 2) which substring it watches and its voltage.
void LinkSubstringToUgm(int ugm, uint16_t virtualStringRow, uint16_t substringVoltage);
// Creates the current and ripple-current properties of a substring reporting the
// currents of float-current sensor `currentSensor` (1..6).
void CreateSubstringCurrentAlarms(uint16_t virtualStringRow, int currentSensor);
// Deletes the float-current sensor unit with that entity index, if it exists.
void DeleteFloatCurrentUnit(int entityIndex);
