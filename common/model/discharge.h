// Discharge detection: is a string feeding the load, since when, and why.
#ifndef COMMON_MODEL_DISCHARGE_H_
#define COMMON_MODEL_DISCHARGE_H_

#include <cstdint>

#include "common/records/status_codes.h"

struct ZulBatVirtualStringDefinations;

// Why a string is in discharge (ucZulBatStringDischargeDetectedBy).
enum DischargeDetectedBy : uint8_t {
  kNoDischarge = 0,
  kDetectedByCurrentSensor = 1,
  kDetectedByVoltage = 2,
  kDetectedBySimulation = 3,
  kDetectedByVirtualString = 4,
  kDetectedByRimCurrent = 5,
  kDetectedByBatterySystem = 6,
};

constexpr uint8_t kSimulatedDischarge = 2;

// 1 when string 1 or 2 is discharging now, 0 otherwise (also before the controller
// has finished initialising), kNoRow for another string number or absent tables.
uint16_t CheckForStringDischarge(int stringNumber);
// Marks the string discharging and updates its present and total seconds.
void HandleDischargeStatusAndTime(uint16_t stringRow, int stringNumber);
// 1 when the substring is discharging.
int HandleVirtualStringDischarge(ZulBatVirtualStringDefinations* vs, uint16_t vsRow,
                                 uint16_t parentRow);
void HandleVsStatusAndTime(ZulBatVirtualStringDefinations* vs);
int CheckForAnyDischarge();
int CheckBankForAnyDischarge(int bank);
// Sensor plausibility during a voltage discharge: always passes.
int CheckTheSensors(int stringNumber, uint16_t stringRow);

#endif  // COMMON_MODEL_DISCHARGE_H_
