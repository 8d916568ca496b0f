// Tests and benchmarks of the poller: the rows of a discovered unit, as the remote-unit
// model would add them, with defaults only where the poller reads them.
#pragma once

#include <cstdint>

namespace auxpoll_testing {

// A RemoteUnitHooks::create for the attached database.
bool AddUnitRows(uint16_t entity);

}  // namespace auxpoll_testing
