// The sensor command set as functions the polling loop, discovery, admittance and
// equalize code call. Each fills a Message from the command table, exchanges it on the
// selected port (the caller has run SelectPort) and returns Message::error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/common_records.h"
#include "common/log/bus_exchange.h"

// Any command of the table addressed by (addressHigh, addressLow) on `string`.
int SendSensorCommand(uint8_t string, uint8_t addressHigh, uint8_t addressLow, uint8_t command,
                      const uint8_t* data, size_t dataLength, Message* message);

int ReadSensorMeasurements(uint8_t string, uint8_t sensor, Message* message);          // 0xA0
int SetSensorLed(uint8_t string, uint8_t sensor, uint8_t ledCode, Message* message);   // 0xB0
int SendAdmittanceStep(uint8_t string, uint8_t sensor, uint8_t step, Message* message);// 0xC0
int CalibrateSensorElectrolyte(uint8_t string, uint8_t sensor, Message* message);      // 0x80
int StartSensorEqualize(uint8_t string, uint8_t sensor, uint8_t current, uint16_t value,
                        Message* message);                                             // 0x90
int StopSensorEqualize(uint8_t string, uint8_t sensor, Message* message);              // 0x91
int QuerySensorEqualizeStatus(uint8_t string, uint8_t sensor, Message* message);       // 0x92
int IdentifyUnaddressedSensor(uint8_t string, Message* message);                       // 0xF0
int AssignSensorNumber(uint8_t string, uint32_t serial, uint8_t number, Message* message); // 0xF1
int QueryLvSensorAtReference(uint8_t string, uint16_t reference, Message* message);   // 0xFD, 0
// Sent without waiting for a reply.
int AssignLvSensorAtReference(uint8_t string, uint16_t reference, uint8_t number,
                              Message* message);                                       // 0xFD, n
int ResetSensorIntoBootloader(uint8_t string, uint8_t sensor, Message* message);       // 0x70
// Every sensor of the selected port forgets its number; nothing answers.
int ResetAllSensorsOfPort(Message* message);                                            // 0xFE

// Firmware-upload primitives (nothing in the polling cycle calls them).
int StartSensorBootloader(UploadContext* context, Message* message);
int StartSensorUpload(UploadContext* context, Message* message);
int SendUploadRecord(UploadContext* context, Message* message);
// Check byte of the upload start frame.
uint8_t UploadStartCheck(uint8_t address, uint8_t type, uint8_t hardwareVersion,
                         uint8_t firmwareVersion);
