// The battery-sensor serial link: the device, one framed exchange at a time, the
// reply wait and the break line. Single-threaded, like the daemon that owns the bus.
#pragma once

#include <cstdint>

#include "common/log/bus_exchange.h"
#include "common/platform/hardware_map.h"

// The sensor bus device and its USART register page.
constexpr const char* kBatterySensorDevice = "/dev/ttyS2";
constexpr uint64_t kBatterySensorUsartPhysical = 0xF8020000;
constexpr uint32_t kBatterySensorBaud = 2400;

extern Hardware_Map BsUARTmap;  // the USART page (register display only)
extern Hardware_Map PIOmap;     // the parallel I/O page of the port lines

// Opens and configures the device once per process; later calls do nothing until
// CleanUpBS. Returns 0 or the errno of the last failed step (each one is reported).
int BsUARTinit(Hardware_Map* uartMap, Hardware_Map* pioMap);
// Closes the PIO map and the device (and allows a later BsUARTinit).
void CleanUpBS();
// The open device, or -1.
int BatterySensorFd();

// Frames bytes 0..4 and the trailer around the caller's bytes 5.. (txLength,
// expectedRxLength and responseExpected set by the caller), exchanges and checks.
void TxToAndRxFromSensor(Message* message);
// Raw exchange of an already framed buffer; returns actualRxLength.
uint32_t SendAndReceiveBatterySensorData(Message* message);
// 1 when the reply bytes are there, 0 on time-out, the errno on a failed system call.
int WaitForBsResponse(Hardware_Map* map, Message* message);

int StartBatterySensorBreak();
int StopBatterySensorBreak();

// Scale of the reply waits (1 = the real limits). The waits are wire timing and are
// not stretched by the site's time scale; BsUARTinit applies a simulated site's bus
// wait scale (see the platform's busWaitScale), and tests against a simulator in the
// same process shorten them. 0 or less: 1.
void SetBsReplyWaitScale(double scale);
