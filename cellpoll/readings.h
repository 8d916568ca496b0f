// Turning a sensor's measurement reply into jar and string values, and the jar and
// string status codes derived from them.
#ifndef CELLPOLL_READINGS_H_
#define CELLPOLL_READINGS_H_

#include <cstdint>

constexpr int16_t kNoReading = 32100;  // the database's "no value"

// Jar sensor status codes.
enum JarSensorStatus : uint16_t {
  kJarUnknown = 0,
  kJarNormal = 1,
  kJarSensorFault = 2,
  kJarAdmittanceSet = 3,
  kJarSensorDisabled = 4,
  kJarStringDisabled = 5,
  kJarNotInstalled = 6,
  kJarAdmittanceFailed = 7,
};

// String status codes.
enum StringStatus : uint16_t {
  kStringEmpty = 0,
  kStringNormal = 1,
  kStringDisabled = 2,
  kStringShorted = 3,
  kStringSensorNotInstalled = 4,
  kStringSensorFault = 6,
  kStringAlarm = 7,
  kStringDiscovering = 8,
  kStringSensorDisabled = 9,
  kStringDisconnected = 10,
  kStringNoSensorAnswering = 11,
};

// Offsets of the measurement reply (16-bit values big-endian).
constexpr int kReplyFirmwareVersion = 1;
constexpr int kReplyJarType = 4;
constexpr int kReplyElectrolyte = 5;
constexpr int kReplyTemperature = 6;
constexpr int kReplyJarVoltage = 8;
constexpr int kReplyStringVoltage = 10;
constexpr int kMeasurementReplyLength = 12;

struct JarVoltageScale {
  int32_t fullScale;  // 0: unknown sensor, the reading becomes 0
  int32_t step;
};
struct TemperatureScale {
  int32_t fullScale;
  int32_t divisor;
  int32_t offset;
};

JarVoltageScale JarVoltageScaleFor(int jarType, int hardwareVersion);
int32_t StringVoltageFullScaleFor(int jarType, int hardwareVersion);
TemperatureScale TemperatureScaleFor(int jarType, int hardwareVersion);

// Scales a raw count and applies it to `old` with the step filter: small moves are
// damped so one noisy reading does not make an alarm flicker. Returns the new value.
int32_t ScaleReading(uint16_t raw, int32_t fullScale, int32_t divisor, int32_t offset,
                     int invert, int32_t step, int32_t old);
template <typename T>
void ScaleReading(uint16_t raw, int32_t fullScale, int32_t divisor, int32_t offset, int invert,
                  int32_t step, T* result) {
  *result = static_cast<T>(ScaleReading(raw, fullScale, divisor, offset, invert, step, *result));
}

// Row of string `port` / jar (port, jar) in the index tables, or 32766.
uint16_t StringRowOf(int stringNumber);
uint16_t JarRowOf(int stringNumber, int jarNumber);

// Sum of the jars' high-resolution voltages that hold a value, / 100 rounded half up.
uint16_t ComputeTheStringVoltage(int stringNumber);

// Converts one measurement reply of jar (stringNumber, jarNumber). 0, or 32766 when
// the string or jar does not exist or the jar takes no readings.
uint16_t UpdateBatteryData(int stringNumber, int jarNumber, const uint8_t* reply);

// Status of a jar after its exchange (exchangeError != 0: it did not answer).
uint16_t GetTheSensorStatus(uint16_t stringRow, uint16_t jarRow, int exchangeError);
// Status of the string from its properties and jars; 32766 when it does not exist.
uint16_t GetTheStringStatus(int stringNumber);

// Stamp of a completed electrolyte pass, and whether the next one is due (a minute on).
uint16_t ElectrolytePassStamp();
bool ElectrolytePassDue(uint16_t stamp);

// Aggregate admittance status after a pass that found `belowThreshold` jars below the
// string's admittance threshold (1 normal, 2 alarm), with its hysteresis.
uint16_t AggregateAdmittanceStatus(uint16_t present, int belowThreshold, int blockThreshold);

// True when an analog or discrete state is an alarm (uninitialised states are not).
bool AnalogOutOfNormal(int32_t state);
bool DiscreteOutOfNormal(int32_t state);

#endif  // CELLPOLL_READINGS_H_
