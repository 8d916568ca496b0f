// Work the battery model asks of the daemons that own it (the equaliser in cellpoll,
// the remote units in auxpoll). The shared library never calls daemon code: a daemon
// registers the hooks it serves at start, and an unregistered hook does nothing.
#pragma once

#include <cstdint>

struct ModelHooks {
  // Runs the equaliser for one physical jar of a substring.
  void (*equalizeSubstringJar)(int stringNumber, int physicalJarNumber);
  // Tells ground-fault monitor `ugm` (1 or 2) which substring it watches and its voltage.
  void (*linkSubstringToUgm)(int ugm, uint16_t virtualStringRow, uint16_t substringVoltage);
  // Creates the current and ripple-current properties of a substring reporting the
  // currents of float-current sensor `currentSensor` (1..6).
  void (*createSubstringCurrentAlarms)(uint16_t virtualStringRow, int currentSensor);
  // Deletes the float-current sensor unit with that entity index, if it exists.
  void (*deleteFloatCurrentUnit)(int entityIndex);
};

// Replaces the registered hooks (a null member: that work is not done in this process).
void RegisterModelHooks(const ModelHooks& hooks);

// The model's calls: each runs the registered hook, if any.
void EqualizeSubstringJar(int stringNumber, int physicalJarNumber);
void LinkSubstringToUgm(int ugm, uint16_t virtualStringRow, uint16_t substringVoltage);
void CreateSubstringCurrentAlarms(uint16_t virtualStringRow, int currentSensor);
void DeleteFloatCurrentUnit(int entityIndex);
