/*
 * Tests the front panel output. A fake platform whose pioWrite is ChainWrite models the 48-bit
 * shift register chain: it records bits on clock rising edges and copies them on latch rising
 * edges, so ShiftOutPanel through ClockOutPanel can be checked bit for bit. The other tests cover
 * the refusal of an unmapped page and the round trip of the recorded file on a temporary site
 * root. g_chain must point at a live chain while the fake platform is in use.
 */
#include "common/platform/front_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/platform/pio.h"
#include "common/platform/platform.h"
#include "common/testing/temp_site_root.h"

namespace {

// A 48-bit shift register chain on the PIO lines, as the panel wires it: data is taken
// on the clock's rising edge, the outputs follow the latch's rising edge.
struct PanelChain {
  // Last levels written to each line. They start low, as ClockOutPanel sets the clock and latch.
  bool data = false, clock = false, latch = false;
  std::vector<int> shifted;  // bits in the order they were clocked in
  std::vector<int> latched;
  int latches = 0;
};
// ChainWrite is a plain function pointer with no context, so the chain it updates is reached
// through this global. It is set only around the one shift.
PanelChain* g_chain = nullptr;

void ChainWrite(const Hardware_Map*, uint32_t controller, uint32_t reg, uint32_t mask) {
  // Only set/clear writes on controller B move lines; the enable writes ClockOutPanel makes first
  // are ignored.
  if (controller != platform::kPioControllerB) return;
  if (reg != platform::kPioSODR && reg != platform::kPioCODR) return;
  const bool high = reg == platform::kPioSODR;
  PanelChain& c = *g_chain;
  if (mask & platform::kPanelDataLine) c.data = high;
  if (mask & platform::kPanelClockLine) {
    // A bit enters only on a low-to-high clock transition, so writing high twice would not shift
    // twice.
    if (high && !c.clock) c.shifted.push_back(c.data ? 1 : 0);
    c.clock = high;
  }
  if (mask & platform::kPanelLatchLine) {
    if (high && !c.latch) {
      // The latch takes everything shifted so far. With one latch after 48 clocks this holds
      // exactly 48 bits.
      c.latched = c.shifted;
      ++c.latches;
    }
    c.latch = high;
  }
}

TEST(FrontPanel, OnTheBoardTheWordsAreClockedOutWordTwoFirstAndLatchedOnce) {
  PanelChain chain;
  g_chain = &chain;
  // Every other hook stays null. This works because ClockOutPanel needs only pioWrite, reached
  // through PioWrite, plus a page that HardwareMapOpen accepts.
  platform::Platform fake = {};
  fake.name = "chain";
  fake.pioWrite = ChainWrite;
  fake.panelShiftOut = platform::ClockOutPanel;
  platform::UsePlatformForTest(&fake);
  // The local array only gives the map a non-null map_base; ChainWrite never reads or writes it.
  uint32_t page[1024] = {};
  Hardware_Map pio = {};
  pio.map_base = page;

  const uint16_t words[platform::kPanelWords] = {0x0001, 0xA5C3, 0x8000};
  EXPECT_EQ(platform::ShiftOutPanel(&pio, words), 0);
  // The real platform is restored before the ASSERTs, since a failing ASSERT returns at once and
  // would leave the fake installed.
  platform::UsePlatformForTest(nullptr);
  g_chain = nullptr;

  ASSERT_EQ(chain.latches, 1);
  ASSERT_EQ(chain.latched.size(), 48u);
  // Rebuilds words MSB first from the latched order. The first 16 bits must give 0x8000 (word 2),
  // then 0xA5C3, then 0x0001.
  for (int w = 2, i = 0; w >= 0; --w) {
    uint16_t got = 0;
    for (int bit = 0; bit < 16; ++bit, ++i) got = static_cast<uint16_t>(got << 1 | chain.latched[i]);
    EXPECT_EQ(got, words[w]) << "word " << w;
  }
}

TEST(FrontPanel, AnUnmappedPageShiftsNothing) {
  // A zeroed map has a null map_base, so it counts as not mapped.
  Hardware_Map closed = {};
  const uint16_t words[platform::kPanelWords] = {1, 2, 3};
  EXPECT_EQ(platform::ClockOutPanel(&closed, words, platform::kPanelWords), -1);
}

TEST(FrontPanel, ASimulatedSiteKeepsTheLastWordsWhereATestReadsThem) {
  site_testing::TempSiteRoot site;
  ASSERT_TRUE(site.Create("front-panel"));
  uint16_t read[platform::kPanelWords] = {};
  EXPECT_FALSE(platform::ReadRecordedPanel(read)) << "nothing shifted out yet";
  const uint16_t first[platform::kPanelWords] = {0xFFFF, 0x1234, 0x0FFE};
  const uint16_t second[platform::kPanelWords] = {0, 0xFFFF, 0x0555};
  // RecordPanel ignores the page and is called directly. The second call replaces the first, and
  // only its words are read back.
  ASSERT_EQ(platform::RecordPanel(nullptr, first, platform::kPanelWords), 0);
  ASSERT_EQ(platform::RecordPanel(nullptr, second, platform::kPanelWords), 0);
  ASSERT_TRUE(platform::ReadRecordedPanel(read));
  for (int i = 0; i < platform::kPanelWords; ++i) EXPECT_EQ(read[i], second[i]) << "word " << i;
}

}  // namespace
