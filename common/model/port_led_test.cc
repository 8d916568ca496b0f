/*
 * Checks the bit layout SetStringLED writes and the colour SetPortLED picks from a string's status
 * and jar count. The fixture gives each test a fresh local database and reads the LED word back
 * through Word.
 */
#include "common/model/port_led.h"

#include <gtest/gtest.h>

#include "common/records/common_records.h"
#include "common/model/battery_model.h"
#include "common/records/battery_records.h"
#include "common/testing/local_database.h"

namespace {

class PortLedTest : public ::testing::Test {
 protected:
  // The word is stored as int16_t, so it is read back unsigned to compare with hex values.
  uint16_t Word() const { return static_cast<uint16_t>(ptrCommonVolatileMemory->SPIoutData[2]); }
  site_testing::LocalDatabase db_;
};

TEST_F(PortLedTest, LedWordLightsOnlyTheChosenPortAndKeepsTheOtherOutputs) {
  struct Case {
    int port, colour;
    int result;
    uint16_t word;
  };
  // Every case starts from 0xA123. The A in bits 12 to 15 must survive each write, and refused
  // ports (7, 254, -1) must leave 0xA123 untouched. For example, port 1 normal clears bit 0:
  // 0xA123 | 0x0FFF = 0xAFFF, then 0xAFFE.
  const Case cases[] = {
      {0, ledNormal, 0, 0xAFFF},   {1, ledNormal, 0, 0xAFFE}, {1, ledAlarm, 0, 0xAFFD},
      {6, ledNormal, 0, 0xABFF},   {6, ledAlarm, 0, 0xA7FF},  {3, ledOff, 0, 0xAFFF},
      {255, ledNormal, 0, 0xA000}, {300, ledAlarm, 0, 0xA555}, {7, ledNormal, -1, 0xA123},
      {254, ledAlarm, -1, 0xA123}, {-1, ledAlarm, -1, 0xA123},
  };
  for (const Case& c : cases) {
    ptrCommonVolatileMemory->SPIoutData[2] = static_cast<int16_t>(0xA123);
    EXPECT_EQ(SetStringLED(c.port, c.colour), c.result) << c.port;
    EXPECT_EQ(Word(), c.word) << c.port << " colour " << c.colour;
  }
}

TEST_F(PortLedTest, StringStatusChoosesTheColour) {
  struct Case {
    uint16_t status, jars;
    int colour;
  };
  // Each case pairs a raw status and jar count with the expected colour. Status 10 is an alarm
  // only while the string has jars.
  const Case cases[] = {{1, 4, ledNormal}, {8, 4, ledNormal}, {0, 4, ledOff},   {7, 4, ledAlarm},
                        {6, 4, ledAlarm},  {10, 4, ledAlarm}, {10, 0, ledNormal}, {11, 4, ledAlarm},
                        {3, 4, ledNormal}};
  const uint16_t row = CreateString(2);
  ptrCommonVolatileMemory->usSiteControllerInitComplete = 55;
  ptrCommonVolatileMemory->presentPort = 2;
  for (const Case& c : cases) {
    ptrZulBatStringObjects[row].usZulBatStringStatus = c.status;
    ptrZulBatStringObjects[row].usZulBatStringJars = c.jars;
    EXPECT_EQ(SetPortLED(2), c.colour) << c.status;
    // Choosing a colour must never change the string's configured jar count.
    EXPECT_EQ(ptrZulBatStringObjects[row].usZulBatStringJars, c.jars);
  }
  // Another port shown now: this one is dark; a string-less port is dark too.
  ptrCommonVolatileMemory->presentPort = 1;
  EXPECT_EQ(SetPortLED(2), ledOff);
  EXPECT_EQ(SetPortLED(1), ledOff);
  // While the controller starts every string shows normal.
  ptrCommonVolatileMemory->presentPort = 2;
  ptrCommonVolatileMemory->usSiteControllerInitComplete = 0;
  ptrZulBatStringObjects[row].usZulBatStringStatus = 7;
  EXPECT_EQ(SetPortLED(2), ledNormal);
}

}  // namespace
