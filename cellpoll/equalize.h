// Equalizing and electrolyte level per jar: the decision whether a sensor bleeds its
// high jar towards the string's middle, the three equalize commands, the hourly
// counters, and the debounced electrolyte probe with its calibration request.
#ifndef CELLPOLL_EQUALIZE_H_
#define CELLPOLL_EQUALIZE_H_

#include <cstdint>

// Equalization status codes the controller writes (the sensor's replies give the rest;
// 2 and 9 mean the sensor is equalizing).
constexpr uint8_t kEqNotNeeded = 6;
constexpr uint8_t kEqDisabled = 10;
constexpr uint8_t kEqNoTemperature = 11;
constexpr uint8_t kEqTargetOutsideWindow = 13;
constexpr uint8_t kEqSensorNotNormal = 14;
constexpr uint8_t kEqStringNotNormal = 15;
constexpr uint8_t kEqTooHot = 16;
constexpr uint8_t kEqDischargeOrNoVirtualString = 18;
constexpr uint8_t kEqNoAnswer = 19;
constexpr uint8_t kEqTooFewJars = 20;
constexpr uint8_t kEqCannotEqualize = 21;

constexpr int16_t kEqHotCelsius = 71;
constexpr uint8_t kEqHourNotRecorded = 0x37;
constexpr int kEqTries = 5;
constexpr uint32_t kEqTryPauseMs = 100;

// Parameters of a jar type and sensor hardware (mV and codes of the start command).
struct EqualizeParameters {
  int32_t windowLow, windowHigh;  // target voltage the type accepts
  int32_t step;                   // start only above target + step
  int32_t minSpread;              // and with at least this spread in the string
  int32_t currentThreshold;       // spread below it: low current
  uint16_t value;                 // reference value sent with the start
  uint8_t lowCode, highCode;      // current codes
};
// kEqCannotEqualize for a type or hardware that cannot equalize, else 0.
int EqualizeParametersFor(int jarType, int hardwareVersion, EqualizeParameters* out);

// What the decision (after the sensor's status is known) does with one jar.
struct EqualizeInputs {
  int jarType, hardwareVersion;
  int32_t jarVoltage;      // high-resolution mV
  int32_t target;          // (lowest + highest) / 2
  int32_t spread;          // highest - lowest
  uint16_t sensorStatus, stringStatus;
  int16_t temperature;
};
enum class EqualizeAction { kStart, kStop, kLeave };
struct EqualizeDecision {
  EqualizeAction action;
  uint8_t status;   // for kStop: the status code to store
  uint8_t current;  // for kStart: 1 low, 2 high
  uint8_t code;     // for kStart: the current code sent
  uint16_t value;   // for kStart
};
EqualizeDecision DecideEqualize(const EqualizeInputs& in);

// Hour counters of one jar at `hour` (0..23): on an hour change the seconds of the
// hour become the previous hour's. Fields as in the jar record.
struct EqualizeHour {
  uint16_t seconds, secondsPerHour;
  uint8_t hourRecorded, blockUpdate;
};
void RollEqualizeHour(EqualizeHour* counters, int hour);

// Electrolyte probe: next level and fault count from the reading's low three bits.
struct ElectrolyteState {
  uint16_t level;
  uint8_t faultCount;  // high nibble tag, low nibble repeats
};
ElectrolyteState NextElectrolyteState(ElectrolyteState state, int hardwareVersion,
                                      uint8_t reading);

// The bus side, replaceable for tests: each returns 0 and the sensor's equalization
// status when answered.
struct EqualizeBus {
  int (*query)(int string, int jar, uint8_t* status);
  int (*start)(int string, int jar, uint8_t code, uint16_t value, uint8_t* status);
  int (*stop)(int string, int jar, uint8_t* status);
  int (*calibrateElectrolyte)(int string, int jar);
  void (*wait)(uint32_t ms);
};
const EqualizeBus* SetEqualizeBusForTest(const EqualizeBus* bus);
// Hour of the day for the counters, replaceable for tests.
using EqualizeHourSource = int (*)();
EqualizeHourSource SetEqualizeHourForTest(EqualizeHourSource source);

void Equalize(int stringNumber, int jarNumber);
int StartEqualizing(int stringNumber, int jarNumber, uint16_t value, uint8_t code);
int StopEqualizing(int stringNumber, int jarNumber);
void HandleElectrolyteSensor(int stringNumber, int jarNumber, uint16_t jarRow, uint8_t reading);
void CalibrateElectrolyteLevel(int stringNumber, int jarNumber, uint16_t jarRow);
// Failed equalize exchanges since start (saturating at 65535).
uint16_t TotalEqualizeComErrorCount();

#endif  // CELLPOLL_EQUALIZE_H_
