/*
 * Holds the one registered set of model hooks for this process and forwards the model's requests
 * to them. g_hooks starts value-initialised, so every member is null and every call does nothing
 * until RegisterModelHooks copies a set in.
 */
#include "common/model/model_hooks.h"

namespace {
ModelHooks g_hooks{};
}  // namespace

// The whole struct is replaced, so a member left null in `hooks` turns that hook off.
void RegisterModelHooks(const ModelHooks& hooks) { g_hooks = hooks; }

void EqualizeSubstringJar(int stringNumber, int physicalJarNumber) {
  if (g_hooks.equalizeSubstringJar != nullptr) g_hooks.equalizeSubstringJar(stringNumber, physicalJarNumber);
}
