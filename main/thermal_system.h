// The thermal-group system task of main: brings thermal monitoring up once it is
// switched on (its files read, the system status published, usThermalinkInitialized
// set so the controller may declare itself ready), writes the thermal files that
// changed, and drives the annunciator output (the modem power output) from the
// system status.
#pragma once

#include <cstdint>

// modemPowerControl: the annunciator output.
constexpr uint8_t kAnnunciatorOn = 1;
constexpr uint8_t kAnnunciatorOff = 2;
constexpr uint8_t kAnnunciatorFlashing = 3;

void ThermalinkInit();
// Once per main pass.
void ThermalinkSystemTask();
