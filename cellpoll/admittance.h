// Admittance of the jars: when a jar is due, the two-step measurement over the sensor
// bus (start, then fetch), the conversion of the fetched counts with the contact and
// spurious-resistance corrections, the baseline and the percent change against it.
#ifndef CELLPOLL_ADMITTANCE_H_
#define CELLPOLL_ADMITTANCE_H_

#include <cstdint>

#include "cellpoll/sensor_frame.h"

// Jar sensor control values.
constexpr uint16_t kAdmitControlPeriodic = 1;
constexpr uint16_t kAdmitControlMeasureNow = 2;
constexpr uint16_t kAdmitControlOutOfService = 3;
constexpr uint16_t kAdmitControlMeasureBaseline = 4;

// Error codes kept in the jar's admittance error code.
constexpr uint16_t kAdmitErrorCountOffset = 8000;  // + the count, too close to the contact
constexpr uint16_t kAdmitErrorOutOfRange = 0x8000;  // the result cannot be an admittance
constexpr uint16_t kAdmitSensorBusyCode = 0x1800;   // the sensor asks to be left 300 s
constexpr int32_t kAdmitSensorCodeAbove = 1024;     // counts above this are sensor codes

// Seconds between measurement starts of one jar, forced ones included.
constexpr uint32_t kAdmitSpacingSeconds = 300;
// Fetch tries and their spacing; the sensor needs its measuring time first.
constexpr int kAdmitFetchTries = 31;
constexpr uint32_t kAdmitFetchPauseMs = 200;
constexpr uint32_t kAdmitSettleMsOldSensor = 20000;  // hardware version below 112
constexpr uint32_t kAdmitSettleMsNewSensor = 12000;

// What the conversion made of one fetched reply.
enum class AdmitOutcome {
  kStored,         // cell admittance computed
  kTooClose,       // count minus contact below 3: error A + 8000
  kSensorCode,     // the sensor reported an error code instead of a count
  kOutOfRange,     // zero, saturated or unbounded result: error 0x8000
  kDiscarded,      // a 12 V-class reading over twice the per-cell baseline: kept old
};

// Corrections and settings the conversion needs besides the reply.
struct AdmitCorrections {
  int32_t contact;             // contact admittance in counts
  int32_t spuriousResistance;  // µΩ, 0 = none
  int32_t cal2V;               // added to 2 V cells (S)
  int32_t cal12V;              // added to 12 V-class cells (S)
  uint16_t baseline;           // initial cell admittance; 0 or kNoReading = none
};

struct AdmitConversion {
  AdmitOutcome outcome;
  uint16_t errorCode;      // for the outcomes that set one
  int32_t uncalibrated;    // S = K V / (A - C), rounded half up
  int32_t calibrated;      // after the spurious resistance
  int32_t cell;            // after the jar-type correction (kStored only)
};

// Converts one fetched reply; never divides by zero, never returns a result that does
// not fit the 16-bit fields.
AdmitConversion ConvertAdmittanceReply(const AdmittanceReply& reply,
                                       const AdmitCorrections& corrections);

// Percent change of `cell` against `baseline`, truncated toward zero; 0 without a
// baseline, without a reading or while the last measurement failed.
int16_t AdmittancePercentChange(uint16_t cell, uint16_t baseline, uint16_t errorCode);

// Spurious series resistance (µΩ) that makes the reply read `reference` S per cell on
// a jar of `cells` cells; false when the reply or the reference gives nothing to divide.
bool SpuriousResistanceFor(const AdmittanceReply& reply, int32_t contact, int cells,
                           int32_t reference, int32_t* spuriousResistance);

// Contact admittance for jar type T on `port`: the environment's value for 2 V lead-acid
// cells (the port's own variable first), 0 otherwise.
int32_t ContactAdmittanceFor(int jarType, int port);
// The variable's integer value (atoi), or `fallback` when it is unset.
int16_t GetEnvVarShort(const char* name, int16_t fallback);

// The bus side of one measurement, replaceable for tests.
struct AdmittanceBus {
  // Step 1 (0xC0 with `data`), sent once: 0 when answered.
  int (*start)(int string, int jar, uint8_t data);
  // Step 2 (0xC0 with data 3), one try: 0 and the decoded reply when answered.
  int (*fetch)(int string, int jar, AdmittanceReply* reply);
  void (*wait)(uint32_t ms);
};
// Installs `bus` (null: the sensor bus itself); returns the one in force before.
const AdmittanceBus* SetAdmittanceBusForTest(const AdmittanceBus* bus);
// Local clock in seconds for the spacing and the stamps, replaceable for tests.
using AdmitClock = uint32_t (*)();
AdmitClock SetAdmittanceClockForTest(AdmitClock clock);

// One measurement of jar (string, jar): its cell admittance after the attempt, 0 when
// a forced measurement has to wait, kNoReading when no measurement is possible.
uint16_t MeasureAdmittance(int stringNumber, int jarNumber);

// The scheduler, once per jar per polling cycle after the first 3 cycles.
int HandleAdmittanceMeasurements(int stringNumber, uint16_t stringRow, int jarNumber,
                                 uint16_t jarRow);
// Birth-certificate reading needs no bus exchange here and changes nothing.
void GetBirthCert(int stringNumber, int jarNumber, uint16_t jarRow);

// Measurements that ended without a result since start.
uint32_t AdmittanceErrorCount();

#endif  // CELLPOLL_ADMITTANCE_H_
