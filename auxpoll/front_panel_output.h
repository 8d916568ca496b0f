// The front panel's output words, owned by the P-Bus daemon: main and cellpoll write
// CommonVolatileMemory.SPIoutData (port, USB and other panel LEDs) and this shifts the
// words out to the panel, after every change and every so many turns anyway, so a
// glitch on the chain never lasts.
#pragma once

#include <cstdint>

#include "common/platform/hardware_map.h"

struct CommonVolatileMemory;

// Turns after which unchanged words are shifted out again.
constexpr uint32_t kPanelRefreshTurns = 25;

// Forgets what was shifted out (start, tests): the next turn shifts.
void ResetFrontPanelOutput();
// One turn: shifts the words out through `pio` when due. True when it shifted; the
// first success raises spiInitialized.
bool ServeFrontPanel(CommonVolatileMemory* common, const Hardware_Map* pio);
