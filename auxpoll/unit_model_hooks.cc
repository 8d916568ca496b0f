/*
 * Fills the poller's hook table with adapters onto the remote-unit model: creating and enabling a
 * found unit, folding its alarms into a summary and a normal flag, passing RIM input modes on, and
 * the controller-status check used by output modes.
 */
#include "auxpoll/unit_model_hooks.h"

#include "common/model/remote_unit_status.h"
#include "common/model/remote_units.h"
#include "common/records/index_records.h"

namespace {

// Creating is idempotent and keeps whatever the operator set for a unit the files
// already hold.
bool CreateFoundUnit(uint16_t entity) {
  const uint16_t row = CreateRem(entity);
  // Both 0 and kNoRow mean no row, so the poller looks up a unit's records again only when a row
  // exists.
  return row != 0 && row != kNoRow;
}

void EnableFoundUnit(uint16_t entity) { EnableRem(entity); }

UnitAlarmFold FoldUnit(uint16_t entity) {
  const RemoteUnitAlarms alarms = FoldRemoteUnitAlarms(entity);
  return UnitAlarmFold{alarms.summary, alarms.normal};
}

void InputMode(uint16_t entity, int input, uint16_t mode) { SetRimInputMode(entity, input, mode); }

}  // namespace

RemoteUnitHooks RemoteUnitModelHooks() {
  RemoteUnitHooks hooks;
  hooks.create = CreateFoundUnit;
  hooks.enable = EnableFoundUnit;
  hooks.fold = FoldUnit;
  hooks.inputMode = InputMode;
  hooks.controllerStatusAlarm = CheckControllerStatusAlarm;
  return hooks;
}
