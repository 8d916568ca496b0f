/*
 * Keeps the agent record's maintenance-mode fields in step with a clock counted in minutes.
 * HandleMaintenanceMode runs on every pass, and InitMaintenanceMode runs once at start to repair
 * the timeout and restart the count. While the mode is not on, the start time follows the clock,
 * so a mode switched on is counted from the last pass that saw it off.
 */
#include "common/model/maintenance_mode.h"

#include "common/records/battery_records.h"

namespace {

// Forces the mode off, moves the start to now and clears the remaining minutes.
void HoldAtNow(ZulBatAgentDefinations* agent, uint32_t now) {
  agent->ucZulBatMaintenanceMode = kMaintenanceOff;
  agent->uiZulBatMaintenanceStartTime = now;
  agent->usZulBatMaintenanceRemaining = 0;
}

}  // namespace

MaintenanceChange HandleMaintenanceMode(ZulBatAgentDefinations* agent, uint32_t now) {
  if (agent->ucZulBatMaintenanceMode != kMaintenanceOn) {
    HoldAtNow(agent, now);
    return MaintenanceChange::none;
  }
  const int64_t timeout = agent->usZulBatMaintenanceTimeoutTime;
  // Signed 64-bit arithmetic lets a clock set behind the start give a negative value instead of
  // wrapping.
  int64_t elapsed = static_cast<int64_t>(now) - agent->uiZulBatMaintenanceStartTime;
  if (elapsed < 0) {
    // The clock was set back: the time on is counted from now, never stretched.
    agent->uiZulBatMaintenanceStartTime = now;
    elapsed = 0;
  }
  // Only strictly more than the timeout ends the mode: with timeout 30 and start 1005, minute 1035
  // is still on with 0 remaining.
  if (elapsed > timeout) {
    HoldAtNow(agent, now);
    ++agent->usZulBatUpdateRequired;
    return MaintenanceChange::timedOut;
  }
  // For example, timeout 30, start 1005 and now 1020 give 15 minutes remaining.
  agent->usZulBatMaintenanceRemaining = static_cast<uint16_t>(timeout - elapsed);
  return MaintenanceChange::none;
}

MaintenanceChange InitMaintenanceMode(ZulBatAgentDefinations* agent, uint32_t now) {
  if (agent->usZulBatMaintenanceTimeoutTime == 0 ||
      agent->usZulBatMaintenanceTimeoutTime > kMaintenanceTimeoutMax) {
    agent->usZulBatMaintenanceTimeoutTime = kMaintenanceTimeoutDefault;
  }
  agent->uiZulBatMaintenanceStartTime = now;
  return HandleMaintenanceMode(agent, now);
}
