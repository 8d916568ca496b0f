/*
 * Shifts the panel words from CommonVolatileMemory out to the front panel when they differ from
 * the last words shifted, or when kPanelRefreshTurns turns have passed since then. shown,
 * shownValid and turnsSinceShift keep that memory across turns; ResetFrontPanelOutput clears it,
 * so the next turn shifts.
 */
#include "auxpoll/front_panel_output.h"

#include <cstring>

#include "common/platform/front_panel.h"
#include "common/records/common_records.h"

namespace {

uint16_t shown[platform::kPanelWords];
bool shownValid = false;
uint32_t turnsSinceShift = 0;

}  // namespace

void ResetFrontPanelOutput() {
  shownValid = false;
  turnsSinceShift = 0;
}

bool ServeFrontPanel(CommonVolatileMemory* common, const Hardware_Map* pio) {
  if (common == nullptr) return false;
  static_assert(sizeof common->SPIoutData / sizeof common->SPIoutData[0] == platform::kPanelWords,
                "one panel word per SPIoutData word");
  uint16_t words[platform::kPanelWords];
  // Read once: main and cellpoll write the words without a lock.
  for (int i = 0; i < platform::kPanelWords; ++i) words[i] = static_cast<uint16_t>(common->SPIoutData[i]);
  ++turnsSinceShift;
  const bool changed = !shownValid || std::memcmp(words, shown, sizeof words) != 0;
  // The counter rises before this test, so unchanged words go out again on the 25th turn after a
  // shift. A failed shift leaves shown and shownValid untouched, so the next turn is still due.
  if (!changed && turnsSinceShift < kPanelRefreshTurns) return false;
  if (platform::ShiftOutPanel(pio, words) != 0) return false;
  std::memcpy(shown, words, sizeof shown);
  shownValid = true;
  turnsSinceShift = 0;
  common->spiInitialized = 1;
  return true;
}
