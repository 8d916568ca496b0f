#include "common/model/model_hooks.h"

namespace {
ModelHooks g_hooks{};
}  // namespace

void RegisterModelHooks(const ModelHooks& hooks) { g_hooks = hooks; }

void EqualizeSubstringJar(int stringNumber, int physicalJarNumber) {
  if (g_hooks.equalizeSubstringJar != nullptr) g_hooks.equalizeSubstringJar(stringNumber, physicalJarNumber);
}

void LinkSubstringToUgm(int ugm, uint16_t virtualStringRow, uint16_t substringVoltage) {
  if (g_hooks.linkSubstringToUgm != nullptr) g_hooks.linkSubstringToUgm(ugm, virtualStringRow, substringVoltage);
}

void CreateSubstringCurrentAlarms(uint16_t virtualStringRow, int currentSensor) {
  if (g_hooks.createSubstringCurrentAlarms != nullptr) {
    g_hooks.createSubstringCurrentAlarms(virtualStringRow, currentSensor);
  }
}

void DeleteFloatCurrentUnit(int entityIndex) {
  if (g_hooks.deleteFloatCurrentUnit != nullptr) g_hooks.deleteFloatCurrentUnit(entityIndex);
}
