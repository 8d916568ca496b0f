// The sitemodbus process in the daemon frame: the controller's Modbus TCP server for
// SCADA and building-management systems. It waits for main's start sequence, marks its
// loop in uiModBusTaskInitComplete and counts uiModBusTaskLoops ten times a second for
// the process monitor, and listens only while the controller's settings enable it
// (ucModBusEnable, on usModBusTcpPort, answering ucModBusUnitID); a change of them is
// taken on the next turn. Between turns it serves its connections (modbus_server.h).
#ifndef SITEMODBUS_SITEMODBUS_PROCESS_H_
#define SITEMODBUS_SITEMODBUS_PROCESS_H_

#include <cstdint>

#include "common/daemon/daemon_frame.h"

// For RunDaemon (sitemodbus/main.cc). --address A listens on one local address only,
// --idle-seconds N closes silent connections after N seconds.
DaemonSettings SitemodbusSettings();
DaemonHooks SitemodbusHooks();

// The port and unit id the settings mean: 0 stands for the defaults, 502 and 1.
uint16_t ModbusPortOf(uint16_t setting);
uint8_t ModbusUnitIdOf(uint8_t setting);

#endif  // SITEMODBUS_SITEMODBUS_PROCESS_H_
