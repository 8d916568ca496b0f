// The battery-sensor polling cycle of cellpoll: one pass over the ports and jars,
// turning replies into readings, statuses and summary alarm bits.
#ifndef CELLPOLL_POLLING_H_
#define CELLPOLL_POLLING_H_

#include <cstdint>

#include "common/records/property_records.h"
#include "common/log/bus_exchange.h"

constexpr int kPolledPorts = 6;          // ports 3-6 carry thermal groups only
constexpr int32_t kNotWiredError = 160;  // string on another link than the sensor bus

// Resets the start-up words, sets the cool-down times, resets and discovers the sensors.
void InitBatterySensorPolling();
// One cycle over every port and jar.
void BatterySensorPolling();
// One jar exchange with the retry and fault rules. Returns the last link error (0 ok).
int32_t GetSensorData(int stringNumber, int sensor, uint8_t command, uint8_t data, uint16_t jarRow,
                      Message* message);
void ControlTheSensorLED(int stringNumber, int sensor, uint16_t jarRow);
void UpdateSiteData();

// Failed exchanges since start (the completed cycles: polling_cycles.h).
uint32_t TotalComErrorCount();

#endif  // CELLPOLL_POLLING_H_
