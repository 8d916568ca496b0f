// Turning a sensor's measurement reply into jar and string values, and the jar and
// string status codes derived from them.
#ifndef CELLPOLL_READINGS_H_
#define CELLPOLL_READINGS_H_

#include <cstdint>

#include "cellpoll/sensor_frame.h"
#include "common/model/scale_reading.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"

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

// Sum of the jars' high-resolution voltages that hold a value, / 100 rounded half up.
uint16_t ComputeTheStringVoltage(int stringNumber);

// Converts one decoded measurement reply of jar (stringNumber, jarNumber). 0, or kNoRow
// when the string or jar does not exist or the jar takes no readings.
uint16_t UpdateBatteryData(int stringNumber, int jarNumber, const MeasurementReply& reply);

// Status of a jar after its exchange (exchangeError != 0: it did not answer).
uint16_t GetTheSensorStatus(uint16_t stringRow, uint16_t jarRow, int exchangeError);
// Status of the string from its properties and jars; kNoRow when it does not exist.
uint16_t GetTheStringStatus(int stringNumber);

// Stamp of a completed electrolyte pass, and whether the next one is due (a minute on).
uint16_t ElectrolytePassStamp();
bool ElectrolytePassDue(uint16_t stamp);

#endif  // CELLPOLL_READINGS_H_
