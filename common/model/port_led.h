// The front-panel port LEDs: one two-colour LED per sensor port, showing the state of
// the port's string (and of its thermal group when that feature is on). Only the port
// shown now is lit; main shifts the word out to the panel.
#pragma once

#include <cstdint>

enum PortLedColour : int32_t { ledOff = 0, ledNormal = 1, ledAlarm = 2 };

constexpr int kPortLedPorts = 6;
// Port numbers from this one up address every port at once.
constexpr int kAllPortLeds = 255;

// Chooses the colour of port `port` from its string and thermal group and sets it.
// Returns the colour shown, or -1 when the LED word could not be set.
int SetPortLED(int port);
int SetPortLedColorBasedOnStringAndThermalink(int port, uint16_t stringRow, uint16_t groupRow);
int SetPortLedColorBasedOnStringOnly(int port, uint16_t stringRow, uint16_t groupRow);
// Writes the LED bits of CommonVolatileMemory.SPIoutData[2]. Returns 0, or -1 for a
// port outside 0..6 and below 255 (nothing changed).
int SetStringLED(int port, int colour);
