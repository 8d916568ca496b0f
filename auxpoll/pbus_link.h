// The P-Bus serial link: the device, one exchange at a time with its reply wait and
// checks, and the two-colour bus LED. Single-threaded, like the daemon that owns the bus.
#pragma once

#include <cstdint>

#include "common/log/bus_exchange.h"
#include "common/platform/hardware_map.h"

constexpr const char* kPbusDevice = "/dev/ttyS1";
constexpr uint64_t kPbusUsartPhysical = 0xF801C000;

extern Hardware_Map PbusUARTmap;  // the USART page (register display only)
extern Hardware_Map PbusPIOmap;   // the parallel I/O page of the bus LED

// Opens and configures the device (9600 8N1 raw, RS-485 mode) and maps the PIO page for
// the LED. 0, or the errno of the last failed step (each one is reported).
int PbusUARTinit();
void CleanUpPbus();

// Bus LED on PC16/PC17, active low: 0 off, 1 exchange in progress, 2 error.
enum PbusLed : int { kPbusLedOff = 0, kPbusLedBusy = 1, kPbusLedError = 2 };
void ControlPbusLED(int state);
int PbusLedState();  // the state last set (tests, the console)

// One short exchange: the 9-byte request to (type, address) with command and data, the
// reply read and checked. Returns the process-wide message, valid until the next call.
Message* TxToAndRxFromRemote(uint16_t port, uint8_t address, uint8_t type, uint8_t command,
                             uint8_t data, bool reportErrors, bool responseExpected);
// Sends a request the caller built whole and checks the reply (Modbus interface units).
Message* TxAndRxMessage(Message* message, bool reportErrors);
// Raw exchange; bytes read (or written when no reply is expected), -1 on any error.
int SendAndReceivePBusData(Message* message);
// Waits for the reply bytes: 1 all there, 0 time-out or the errno of a failed wait.
int WaitForResponse(Hardware_Map* map, Message* message);

// Wait scale (1 = the real waits): the reply waits and, unless given apart, the
// turnaround before each exchange. PbusUARTinit applies a simulated site's bus wait
// scale (see the platform's busWaitScale); tests against a simulator shorten them too.
void SetPbusWaitScale(double scale, double turnaroundScale = 0);
// Exchanges since start and those that failed (for the benchmark and the console).
struct PbusLinkCounters {
  uint32_t exchanges;
  uint32_t errors;
};
PbusLinkCounters PbusCounters();
