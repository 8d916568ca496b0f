/*
 * Implements the exclusion between setup apply and discovery over two shared words in
 * CommonVolatileMemory.
 */
#include "common/model/table_writers.h"

namespace {

// Raises its own word, then reads the other's. If the other is up, it lowers its own again, so the
// other's next attempt can succeed.
template <typename Own, typename Other>
bool Claim(Own* own, Own raised, const Other* other) {
  __atomic_store_n(own, raised, __ATOMIC_SEQ_CST);
  // Keeps the load from moving before the store; without it both writers could read zero and both
  // go on.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (__atomic_load_n(other, __ATOMIC_SEQ_CST) == 0) return true;
  __atomic_store_n(own, Own{0}, __ATOMIC_SEQ_CST);
  return false;
}

}  // namespace

bool BeginSetupApply(CommonVolatileMemory* cvm) {
  return Claim(&cvm->ucSetupRunning, uint8_t{1}, &cvm->discovering);
}

void EndSetupApply(CommonVolatileMemory* cvm) {
  __atomic_store_n(&cvm->ucSetupRunning, uint8_t{0}, __ATOMIC_SEQ_CST);
}

bool BeginDiscovery(CommonVolatileMemory* cvm) {
  return Claim(&cvm->discovering, uint32_t{1}, &cvm->ucSetupRunning);
}

void EndDiscovery(CommonVolatileMemory* cvm) {
  __atomic_store_n(&cvm->discovering, uint32_t{0}, __ATOMIC_SEQ_CST);
}
