// The remote-unit model as auxpoll's poller reaches it: creating a unit found on the
// bus, making it live, its input modes, its alarm roll-up and the controller-status
// condition of the output modes.
#pragma once

#include "auxpoll/unit_polling.h"

RemoteUnitHooks RemoteUnitModelHooks();
