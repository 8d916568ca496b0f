/*
 * Builds sensor command frames and exchanges them over the sensor link. Most commands go through
 * SendCommand, which looks up the command in a table that fixes the frame length, the reply length
 * and whether a reply is awaited. It fills the request, sends it and returns message->error. The
 * upload commands bypass the table: they write raw frames into the transmit buffer and use
 * RawExchange with fixed reply sizes. Each command except SendUploadRecord starts by
 * reinitializing the message, so only the last exchange's error and data remain in it.
 */
#include "cellpoll/sensor_commands.h"

#include <cerrno>
#include <cstring>

#include "cellpoll/sensor_frame.h"
#include "cellpoll/sensor_link.h"
#include "common/util/ticks.h"

namespace {

// The frame of `command` as its table row has it; without `awaitReply` it is sent
// and nothing is waited for, whatever the row says.
int SendCommand(uint8_t string, uint8_t addressHigh, uint8_t addressLow, uint8_t command,
                const uint8_t* data, size_t dataLength, bool awaitReply, Message* message) {
  const SensorCommandRow* row = FindSensorCommand(command);
  InitMessage(message);
  // A command missing from the table reports kBsWriteFailed and sends nothing.
  if (row == nullptr) {
    message->error = kBsWriteFailed;
    return message->error;
  }
  // The data follow the command byte; the table fixes how many the command has.
  const size_t room = row->txLength > kRequestDataAt ? row->txLength - kRequestDataAt : 0u;
  if (dataLength > room) dataLength = room;
  PutSensorRequest(message, string, addressHigh, addressLow, command, data, dataLength);
  message->port = string;
  message->txLength = row->txLength;
  // Without awaitReply both the expected length and the response flag are 0, whatever the row
  // says.
  message->expectedRxLength = awaitReply ? row->replyLength : 0;
  message->responseExpected = awaitReply ? row->replyAwaited : 0;
  TxToAndRxFromSensor(message);
  return message->error;
}

}  // namespace

int SendSensorCommand(uint8_t string, uint8_t addressHigh, uint8_t addressLow, uint8_t command,
                      const uint8_t* data, size_t dataLength, Message* message) {
  return SendCommand(string, addressHigh, addressLow, command, data, dataLength, true, message);
}

namespace {

int OneByteCommand(uint8_t string, uint8_t sensor, uint8_t command, uint8_t value,
                   Message* message) {
  const uint8_t data[1] = {value};
  // These commands address the sensor with a high address byte of 0.
  return SendSensorCommand(string, 0, sensor, command, data, sizeof data, message);
}

}  // namespace

int ReadSensorMeasurements(uint8_t string, uint8_t sensor, Message* message) {
  return OneByteCommand(string, sensor, kCmdReadMeasurements, 0, message);
}
int SetSensorLed(uint8_t string, uint8_t sensor, uint8_t ledCode, Message* message) {
  return OneByteCommand(string, sensor, kCmdSetSensorLed, ledCode, message);
}
int SendAdmittanceStep(uint8_t string, uint8_t sensor, uint8_t step, Message* message) {
  return OneByteCommand(string, sensor, kCmdAdmittanceStep, step, message);
}
int CalibrateSensorElectrolyte(uint8_t string, uint8_t sensor, Message* message) {
  return OneByteCommand(string, sensor, kCmdElectrolyteCalibrate, 0, message);
}
int StartSensorEqualize(uint8_t string, uint8_t sensor, uint8_t current, uint16_t value,
                        Message* message) {
  // The value is sent high byte first, followed by two fixed bytes.
  const uint8_t data[5] = {current, static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value & 0xFF), 0x00, 0xF0};
  return SendSensorCommand(string, 0, sensor, kCmdStartEqualize, data, sizeof data, message);
}
int StopSensorEqualize(uint8_t string, uint8_t sensor, Message* message) {
  return SendSensorCommand(string, 0, sensor, kCmdStopEqualize, nullptr, 0, message);
}
int QuerySensorEqualizeStatus(uint8_t string, uint8_t sensor, Message* message) {
  return SendSensorCommand(string, 0, sensor, kCmdEqualizeStatus, nullptr, 0, message);
}
int IdentifyUnaddressedSensor(uint8_t string, Message* message) {
  return OneByteCommand(string, 0, kCmdIdentifyUnaddressed, 0, message);
}
int AssignSensorNumber(uint8_t string, uint32_t serial, uint8_t number, Message* message) {
  const uint8_t data[1] = {number};
  // Only the low 16 bits of the serial are used, as the high and low address bytes.
  return SendSensorCommand(string, static_cast<uint8_t>((serial >> 8) & 0xFF),
                           static_cast<uint8_t>(serial & 0xFF), kCmdAssignSensorNumber, data,
                           sizeof data, message);
}
int QueryLvSensorAtReference(uint8_t string, uint16_t reference, Message* message) {
  const uint8_t data[1] = {0};
  return SendSensorCommand(string, static_cast<uint8_t>(reference >> 8),
                           static_cast<uint8_t>(reference & 0xFF), kCmdLvDiscoveryStep, data,
                           sizeof data, message);
}
int AssignLvSensorAtReference(uint8_t string, uint16_t reference, uint8_t number,
                              Message* message) {
  const uint8_t data[1] = {number};
  // This is the only table-driven command sent without waiting for a reply.
  return SendCommand(string, static_cast<uint8_t>(reference >> 8),
                     static_cast<uint8_t>(reference & 0xFF), kCmdLvDiscoveryStep, data, sizeof data,
                     false, message);
}
int ResetAllSensorsOfPort(Message* message) {
  const uint8_t data[1] = {kResetAllSensorsData};
  return SendSensorCommand(kAllSensorsString, kAllSensorsAddressHigh, kAllSensorsAddress,
                           kCmdResetAllSensors, data, sizeof data, message);
}
int ResetSensorIntoBootloader(uint8_t string, uint8_t sensor, Message* message) {
  return SendSensorCommand(string, 0, sensor, kCmdResetIntoBootloader, nullptr, 0, message);
}

int StartSensorBootloader(UploadContext* context, Message* message) {
  int error = 0;
  // The reset is sent three times, 15 ms apart, and only the last attempt's error is returned, so
  // a failure on an earlier attempt is not reported.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) msSleep(15);
    error = ResetSensorIntoBootloader(static_cast<uint8_t>(context->usString),
                                      static_cast<uint8_t>(context->cMsgAddress), message);
  }
  return error;
}

uint8_t UploadStartCheck(uint8_t address, uint8_t type, uint8_t hardwareVersion,
                         uint8_t firmwareVersion) {
  // The check byte is 0x3F minus the sum of the four bytes, cut to 8 bits: 1 + 2 + 3 + 4 = 10
  // gives 0x35.
  return static_cast<uint8_t>(0x3F - (address + type + hardwareVersion + firmwareVersion));
}

namespace {

// A raw frame as it stands (no header, no trailer), then `replyBytes` awaited.
int RawExchange(Message* message, uint32_t replyBytes) {
  // Raw frames have no header or trailer, so the adjusted lengths equal the raw ones. Times are
  // taken in milliseconds around the exchange, and errorCount grows by one on each failure.
  message->adjustedTxLength = message->txLength;
  message->expectedRxLength = replyBytes;
  message->adjustedRxLength = replyBytes;
  message->maxRxLength = sizeof message->rxBuffer;
  message->responseExpected = 1;
  message->txTime = static_cast<int32_t>(get_ms());
  SendAndReceiveBatterySensorData(message);
  message->rxTime = static_cast<int32_t>(get_ms());
  if (message->error != 0) message->errorCount++;
  return message->error;
}

}  // namespace

int StartSensorUpload(UploadContext* context, Message* message) {
  InitMessage(message);
  const uint8_t address = static_cast<uint8_t>(context->cMsgAddress);
  const uint8_t type = static_cast<uint8_t>(context->cMsgType);
  const uint8_t hardware = static_cast<uint8_t>(context->cMsgHwVersion);
  const uint8_t firmware = static_cast<uint8_t>(context->cMsgFwVersion);
  // The start frame is six bytes: 0xC1, the four sensor fields, and the check byte from
  // UploadStartCheck. A three-byte reply is awaited.
  message->txBuffer[0] = 0xC1;
  message->txBuffer[1] = address;
  message->txBuffer[2] = type;
  message->txBuffer[3] = hardware;
  message->txBuffer[4] = firmware;
  message->txBuffer[5] = UploadStartCheck(address, type, hardware, firmware);
  message->txLength = 6;
  return RawExchange(message, 3);
}

int SendUploadRecord(UploadContext*, Message* message) {
  // The record must already be in the transmit buffer. A length larger than the buffer is rejected
  // without sending, and a one-byte reply is awaited.
  if (message->txLength > sizeof message->txBuffer) {
    message->error = kBsWriteFailed;
    return message->error;
  }
  return RawExchange(message, 1);
}
