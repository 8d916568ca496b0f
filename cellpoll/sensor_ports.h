// The two sensor ports behind the multiplexer: select lines, port LEDs, the string-
// present and string-fault inputs, the short test, port selection with its status
// transitions, and the sensor reset rules.
#pragma once

#include <cstdint>

// SelectPort results.
constexpr int kPortSelected = 0;
constexpr int kPortShorted = 18;
constexpr int kPortNotConnected = 19;
constexpr int kPortNotWired = 162;

constexpr int kSensorPorts = 2;

// Port lines in PIO controller C.
constexpr uint32_t kPinSelectA = 1u << 20;  // PC20
constexpr uint32_t kPinLedPort1 = 1u << 22; // PC22
constexpr uint32_t kPinSelectB = 1u << 23;  // PC23
constexpr uint32_t kPinLedPort2 = 1u << 24; // PC24
constexpr uint32_t kPinSelectC = 1u << 25;  // PC25
constexpr uint32_t kPinStringPresent = 1u << 26;  // PC26, low = present
constexpr uint32_t kPinStringFault = 1u << 28;    // PC28, low = fault

// Present when more than 8 of 11 samples (500 us apart) read low.
constexpr int kPresentSamples = 11;
constexpr int kPresentLowSamplesNeeded = 9;
inline bool StringPresentFromLowSamples(int lowSamples) {
  return lowSamples >= kPresentLowSamplesNeeded;
}

void PortLedControl(int port, int ledOn);
void PortLedLampTest(int on);
int GetStringPresent(int port);
int GetStringFault();
int PortShorted();

int SelectPort(int port, int shortTest);

void ResetSensorsOnThisString(int port, int count);
void ResetAllSensors();
