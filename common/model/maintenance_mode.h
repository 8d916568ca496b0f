// Maintenance mode of the agent record: an operator turns it on (SNMP or web writing
// mode 2) while working on the plant; it ends by itself after its timeout. main keeps
// the start time and the minutes remaining.
#pragma once

#include <cstdint>

struct ZulBatAgentDefinations;

constexpr uint8_t kMaintenanceOff = 1;
constexpr uint8_t kMaintenanceOn = 2;
constexpr uint16_t kMaintenanceTimeoutMin = 1;        // minutes
constexpr uint16_t kMaintenanceTimeoutMax = 480;
constexpr uint16_t kMaintenanceTimeoutDefault = 240;

enum class MaintenanceChange { none, timedOut };

// Bookkeeping at `nowMinutes` (minutes since the epoch, UTC): off (or any mode but on)
// holds the start at now; on ends once more than the timeout has passed since the
// start, else the remaining minutes are published. A timeout ending raises the record's
// update-required word so the stored mode follows.
MaintenanceChange HandleMaintenanceMode(ZulBatAgentDefinations* agent, uint32_t nowMinutes);

// At start: a timeout of 0 or above the maximum becomes the default, the start becomes
// now, then the bookkeeping above.
MaintenanceChange InitMaintenanceMode(ZulBatAgentDefinations* agent, uint32_t nowMinutes);
