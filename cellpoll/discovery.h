// Sensor discovery: what hangs on each port and which jar number each sensor gets.
// High-voltage sensors are numbered one by one by their factory serial; low-voltage
// sensors by their position in the series string, found by sweeping a reference
// voltage downwards. Creates the string and jar records as it goes.
#pragma once

#include <cstdint>

#include "common/records/status_codes.h"

// Limits of the discovery loops.
constexpr int kClassifyTries = 100;
constexpr int kAssignTries = 10;
constexpr int kHvIdleQueries = 200;
constexpr int kHvMaxExchanges = 8000;
constexpr int kLvReferenceStart = 1009;  // 100.9 V
constexpr int kLvReferenceStep = 10;
constexpr int kLvMaxRestarts = 3;

// Both ports, then the tables are sorted.
void Discovery();
// One port (a per-port request), with the string's known type; then sorted.
void DiscoverPort(int port);
uint16_t Discover(int port, int type);
int DetermineSensorType(int port);
uint16_t LvSensorDiscovery(int port);
uint16_t HvSensorDiscovery(int port);
int AssignSensorID(int port, int number, uint32_t serial);
int InitBatteryData(int port, int jar);
int CheckForDischargeOrNoCom(uint16_t stringRow);

// Wireless strings are not carried by this controller.
uint16_t WirelessDiscovery(int port);
int SelectWirelessString(int port);
void ResetWirelessSensors();

// The numbering arithmetic of the low-voltage sweep, shared with the tests.
// Jar-count estimate from the first reading M (0.1 V) and jar type T.
struct LvEstimate {
  int jars;
  bool reversePolarity;  // a 48 V string of cells is numbered from the other end
};
LvEstimate EstimateLvJarCount(int firstReading, int jarType, int testFixture, int jars23or24);
// Numbers to advance between two consecutive readings (previous 0 = first).
int LvNumberStep(int reading, int previous, int jarType);
