// The backends behind platform.h, for its selection and the platform's own tests.
#pragma once

#include "common/platform/platform.h"

namespace platform {

// The real board: shell commands run, /dev/mem, the USART driver, reboot(2).
Platform BoardPlatform();
// A simulated site under the site root: commands recorded, register blocks in shared
// files, a pseudo-terminal for the bus, reboot as a process exit, waits scaled by
// SITE_TIME_SCALE and SITE_BUS_WAIT_SCALE.
Platform SimulatedPlatform();

const SerialBackend* BoardTtyBackend();

// The board's two-wire controller, ADC and watchdog registers (board_peripherals.cc).
int TwoWireRead(uint8_t device, uint8_t internalAddress, uint8_t* buffer, int count);
int AdcConvert(int channel);
void WatchdogWrite(uint32_t mode, bool kick);
const SerialBackend* PseudoTerminalBackend();

}  // namespace platform
