// What a remote unit's answers change in the model: a unit that communicates is made
// live (its rows active, the properties of its modes in the walks and alarm checks),
// and its property alarm states roll up into the unit's summary byte and composite
// status. The P-Bus poller reaches these through its hooks; the alarm check of the
// agent turns the property states into alarms, traps and alarm-log entries.
#pragma once

#include <cstdint>

// Marks a unit live once it answers. EnableRIM acts only while the unit's entity row
// is not yet active; the others refresh their rows and properties every time. Each
// returns 0, or kNoRow when the unit is absent (or of another kind).
int EnableRIM(int entity);
int EnableROM(int entity);
int EnableFCS(int entity);
int EnableUGM(int entity);
// By entity range; kNoRow outside the RIM, ROM, FCS and UGM ranges.
int EnableRem(int entity);

// The properties of the input's mode in use, the other passed over: mode 1 (contact)
// publishes the contact state and takes the analog value out with its alarms off;
// modes 2 and 3 the other way round, the contact values' alarms off. 0, or kNoRow.
int SetRimInputMode(int entity, int input, uint16_t mode);

// Alarm class of the unit's own health: the entity's communication and composite
// status and its temperature, humidity and AC-voltage properties. 2 any major, 1 any
// minor, else 0.
int CheckUnitAlarms(int entity);

struct RemoteUnitAlarms {
  uint8_t summary;  // kSummaryMajorBit / kSummaryMinorBit over every property of the unit
  bool normal;      // the unit's composite condition holds (composite status 1)
};
// The roll-up after a poll has written the unit's values. Summary: the unit's own
// properties, its members' (the inputs' analog and contact states, the ground
// monitor's voltages and trouble, the float-current sensor's status) and the entity's
// communication and composite status. Normal: the measured properties only (for a RIM
// the property of each input's mode; for a ROM temperature and humidity).
RemoteUnitAlarms FoldRemoteUnitAlarms(int entity);

// An output mode with bit 30 asks for the controller-status alarm: 1 when bit 5 (0x20)
// is set and the controller status is in minor alarm, or bit 6 (0x40) and it is in
// major alarm; else 0.
int CheckControllerStatusAlarm(uint32_t mode);
