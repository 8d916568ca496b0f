// Thermal group processing: once per port visit cellpoll evaluates the port's thermal
// group from its RIM temperature inputs, the string's float current and the string's
// discharge state (critical event, high-temperature disconnect, thermal runaway,
// battery aging), pulses the group's breaker relay through its ROM output, and rolls
// the group statuses up into the system status after group 6.
//
// Every confirmation and pulse time runs on the controller's millisecond clock
// (ThermalClockMs), which a simulated site may run faster (SITE_CLOCK_SCALE).
#ifndef CELLPOLL_THERMAL_PROCESSING_H_
#define CELLPOLL_THERMAL_PROCESSING_H_

#include <cstdint>

// How long each thermal condition must hold before it acts, and the breaker pulse
// times, in controller milliseconds.
constexpr uint32_t kHighTempConfirmMs = 120000;
constexpr uint32_t kBreakerPulseMs = 15000;
constexpr uint32_t kBreakerPulseEndMs = 10000;  // a pulse no condition holds any more
constexpr uint32_t kRunawayHoldMs = 60000;
constexpr uint32_t kAgingConfirmMs = 172800000;  // 48 h

// Bits of ucZulThermalinkGroupBreakerLogFlags: the episode's event is logged, and the
// episode's pulse has run its whole time (the next bit up).
constexpr uint8_t kBreakerLoggedRunaway = 0x01;
constexpr uint8_t kBreakerPulsedRunaway = 0x02;
constexpr uint8_t kBreakerLoggedHighTemp = 0x10;
constexpr uint8_t kBreakerPulsedHighTemp = 0x20;

// Returns the alarm class of a property state: 2 for HIHI/LOLO (6 discrete), 1 for
// HI/LO (7 discrete), else 0.
int CheckAnalogAlarmStatus(int32_t state);
int CheckDiscreteAlarmStatus(int32_t state);

// Milliseconds of the controller clock (wrapping).
uint32_t ThermalClockMs();

void ProcessThermalinkGroup(int group);

#endif  // CELLPOLL_THERMAL_PROCESSING_H_
