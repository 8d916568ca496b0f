// Status codes of the battery records, as the web interface, SNMP managers and the data
// files see them. The pollers write them, the model and mibagent read them; every
// writer and reader names them from here.
#pragma once

#include <cstdint>

// usZulBatStringStatus, and the split strings' usZulBatVirtualStringStatus.
constexpr uint16_t kStringEmpty = 0;               // a port's string without jars
constexpr uint16_t kStringNormal = 1;
constexpr uint16_t kStringDisabled = 2;            // string control 2
constexpr uint16_t kStringShorted = 3;
constexpr uint16_t kStringSensorNotInstalled = 4;  // a jar in kJarNotInstalled
constexpr uint16_t kStringSensorFault = 6;         // a jar in kJarSensorFault
constexpr uint16_t kStringAlarm = 7;               // an alarm on the string or one of its jars
constexpr uint16_t kStringDiscovering = 8;
constexpr uint16_t kStringSensorDisabled = 9;      // a jar in kJarSensorDisabled
constexpr uint16_t kStringDisconnected = 10;       // the port reports nothing plugged in
constexpr uint16_t kStringNoSensorAnswering = 11;

// How strongly a jar's trouble marks its string: a disabled sensor (9) over one not
// installed (4), over a silent one (6), over a jar alarm (7). 0 for other statuses.
constexpr int JarTroubleRank(uint16_t stringStatus) {
  return stringStatus == kStringSensorDisabled       ? 4
         : stringStatus == kStringSensorNotInstalled ? 3
         : stringStatus == kStringSensorFault        ? 2
         : stringStatus == kStringAlarm              ? 1
                                                     : 0;
}

// usZulBatJarSensorStatus. Normal, admittance set and admittance failed carry readings.
constexpr uint16_t kJarUnknown = 0;
constexpr uint16_t kJarNormal = 1;
constexpr uint16_t kJarSensorFault = 2;       // no communication
constexpr uint16_t kJarAdmittanceSet = 3;     // an admittance measurement is under way
constexpr uint16_t kJarSensorDisabled = 4;    // jar sensor control kJarSensorControlDisabled
constexpr uint16_t kJarStringDisabled = 5;
constexpr uint16_t kJarNotInstalled = 6;
constexpr uint16_t kJarAdmittanceFailed = 7;  // communicating, its admittance record failed

// usZulBatStringSensorComStatus, usZulBatVirtualStringSensorComStatus and the
// remote units' zulEntityComStatus.
constexpr uint16_t kComNormal = 1;
constexpr uint16_t kComFault = 2;

// usZulBatStringDischargeStatus, usZulBatVirtualStringDischargeStatus,
// usZulBatBankDischargeStatus.
constexpr uint16_t kNotDischarging = 1;
constexpr uint16_t kDischarging = 2;

// usZulBatStringAggregateAdmitStatus and its virtual-string twin.
constexpr uint16_t kAggregateAdmitNormal = 1;
constexpr uint16_t kAggregateAdmitAlarm = 2;

// usZulBatStringType: how discovery numbers the string's sensors.
constexpr uint16_t kStringTypeUnknown = 0;
constexpr uint16_t kStringTypeLowVoltage = 1;   // by position in the series string
constexpr uint16_t kStringTypeHighVoltage = 2;  // by factory serial
constexpr uint16_t kStringTypeNotWired = 3;     // not on the sensor bus

// ucZulBatStringCommunicationsOption.
constexpr uint8_t kCommunicationsWired = 1;          // sensors on the battery-sensor bus
constexpr uint8_t kCommunicationsBatterySystem = 5;  // a Modbus battery system reports

// zulBatStringControl and usZulBatVirtualStringControl.
constexpr uint16_t kStringControlDisabled = 2;
// usZulBatJarSensorControl.
constexpr uint16_t kJarSensorControlDisabled = 3;

// ucZulBatStringPolarityControl: jar 1 is the first sensor found, or numbering runs
// from the other end (jar 1 is then the last one).
constexpr uint8_t kPolarityNormal = 1;
constexpr uint8_t kPolarityReversed = 2;
// ucZulBatStringDischargeCurrentPolarity and its virtual-string twin: the current read
// from a remote input counts negative.
constexpr uint8_t kCurrentPolarityReversed = 2;

// zulBatJarEqualizationStatus: the sensor reports 2 or 9 while it equalises; the
// controller's own stop reasons are other numbers.
constexpr bool SensorEqualizing(uint16_t status) { return status == 2 || status == 9; }

// Bits of the controller summary words (summaryMajorAlarmStatus, summaryMinorAlarmStatus
// and the virtual-string pair): one per kind of property, set while any is in alarm.
constexpr uint32_t kSumJarVoltage = 0x1;
constexpr uint32_t kSumJarConductanceChange = 0x2;
constexpr uint32_t kSumJarTemperature = 0x4;
constexpr uint32_t kSumJarElectrolyte = 0x8;
constexpr uint32_t kSumStringSensorCom = 0x10;
constexpr uint32_t kSumStringVoltage = 0x100;
constexpr uint32_t kSumStringFloatCurrent = 0x200;
constexpr uint32_t kSumStringDischargeCurrent = 0x400;
constexpr uint32_t kSumStringRippleCurrent = 0x800;
constexpr uint32_t kSumStringJarVoltageDelta = 0x1000;
constexpr uint32_t kSumStringDischarge = 0x2000;
constexpr uint32_t kSumFcsCommunication = 0x4000;  // split strings: their current unit's
constexpr uint32_t kSumFcsSensor = 0x8000;
constexpr uint32_t kSumStringAggregateAdmittance = 0x10000;
constexpr uint32_t kSumBatteryPackAlarm = 0x20000;
constexpr uint32_t kSumThermalRunawaySystem = 0x40000;

// Bits of ucZulBatStringSummaryStatus and ucZulBatVirtualStringSummaryStatus (the port
// LED and the web interface read them).
constexpr uint8_t kSummaryMinorBit = 0x01;          // some minor alarm
constexpr uint8_t kSummaryMajorBit = 0x02;          // some major alarm
constexpr uint8_t kSummaryAdmittanceBit = 0x04;     // a jar's admittance is being measured
constexpr uint8_t kSummaryEqualizingBit = 0x08;     // a jar is equalising
constexpr uint8_t kSummarySensorTroubleBit = 0x10;  // a sensor fault or failed record
constexpr uint8_t kSummaryPollingArrowBit = 0x20;   // the jar being polled is here
