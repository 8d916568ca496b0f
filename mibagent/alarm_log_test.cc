/*
 * Tests the alarm log against the fixture's in-process AlarmLog and current alarm table: entry
 * contents, ring and index wrapping, text limits, damaged counters and a missing segment. Also
 * tests the event-line format and the agent loop's request words and row scheduling. Every TEST_F
 * starts from a zeroed log whose next index number is 1.
 */
#include "mibagent/alarm_log.h"

#include <gtest/gtest.h>

#include <string>

#include "mibagent/mibagent_process.h"
#include "mibagent/alarm_test_support.h"

namespace {

using alarm_test::AlarmFixture;

class AlarmLogTest : public AlarmFixture {
 protected:
  const OID oid_ = Oid(3, 7);
};

TEST_F(AlarmLogTest, Entry_RecordsEverythingAndListsTheAlarm) {
  // Read before the add, so it bounds the stored POSIX time from below.
  const time_t before = time(nullptr);
  ASSERT_EQ(AlarmLogAddEntry(&oid_, 105, 2, "String Voltage", 1), 0);
  // The fixture starts the ring at row 0, so the first add lands there.
  const AlarmLogEntry& e = log_.alarmLogEntry[0];
  EXPECT_EQ(e.usAlarmLogEntryIndex, 1);
  EXPECT_EQ(e.alarmLogOID.usOIDLength, oid_.usOIDLength);
  EXPECT_EQ(e.alarmLogOID.usOIDValue[10], 7);
  EXPECT_EQ(e.sAlarmLogValue, 105);
  EXPECT_EQ(e.eAlarmLogState, heCommonHIHI);
  EXPECT_EQ(e.commonNeStatus, 0);
  EXPECT_STREQ(e.alarmLogText.cStringValue, "String Voltage");
  EXPECT_EQ(e.alarmLogText.uiStringLength, 14u);
  EXPECT_GE(e.longAlarmLogPosixTime, static_cast<int32_t>(before));
  // Local time is recomputed from the stored POSIX time rather than read again, so a minute
  // boundary between the add and the check cannot fail the test.
  struct tm local;
  const time_t at = e.longAlarmLogPosixTime;
  localtime_r(&at, &local);
  EXPECT_EQ(e.alarmLogDateAndTime.tm_min, local.tm_min);
  EXPECT_EQ(e.alarmLogDateAndTime.tm_year, local.tm_year);
  EXPECT_EQ(log_.usNumberOfEntries, 1);
  EXPECT_EQ(log_.usLastAlarmLogIndex, 1);
  EXPECT_EQ(log_.usNextAvailableIndex, 2);
  EXPECT_EQ(log_.usNextAlarmLogRow, 1);
  // A non-nominal state is listed in the current alarm table with its state code.
  EXPECT_EQ(ListedState(oid_), 2);
  EXPECT_STREQ(LastAlarmText(), "String Voltage");

  AlarmLogAddEntry(&oid_, 80, 1, "String Voltage", 1);
  EXPECT_EQ(ListedState(oid_), 1) << "a nominal entry ends the listing";
}

TEST_F(AlarmLogTest, Ring_KeepsTheLast100AndForgetsTheOverwritten) {
  // 101 adds into 100 rows: the add with index 101 overwrites row 0, the next row becomes 1 and
  // the count stays at 100.
  for (int i = 0; i < 101; ++i) AlarmLogAddEntry(&oid_, static_cast<int16_t>(i), 3, "t", 1);
  EXPECT_EQ(log_.usNumberOfEntries, 100);
  EXPECT_EQ(log_.usNextAlarmLogRow, 1);
  EXPECT_EQ(log_.alarmLogEntry[0].usAlarmLogEntryIndex, 101);
  // Index 1 lived in row 0 and was overwritten, so it is no longer found.
  EXPECT_EQ(FindAlarmLogEntry(1), kNoRow);
  EXPECT_EQ(FindAlarmLogEntry(101), 0);
  EXPECT_EQ(FindAlarmLogEntry(2), 1);
}

TEST_F(AlarmLogTest, IndexNumbers_WrapFromTheLastToOne) {
  // Starting at the last index number, the first add takes kAlarmLogLastIndex and the second takes
  // 1.
  log_.usNextAvailableIndex = kAlarmLogLastIndex;
  AlarmLogAddEntry(&oid_, 1, 2, "t", 1);
  AlarmLogAddEntry(&oid_, 1, 1, "t", 1);
  EXPECT_EQ(log_.alarmLogEntry[0].usAlarmLogEntryIndex, kAlarmLogLastIndex);
  EXPECT_EQ(log_.alarmLogEntry[1].usAlarmLogEntryIndex, 1);
  EXPECT_EQ(log_.usLastAlarmLogIndex, 1);
}

TEST_F(AlarmLogTest, Texts_AreCutTo32AndAbsentOnesReplaced) {
  const struct {
    const char* text;
    const char* stored;
  } cases[] = {
      {"0123456789012345678901234567890123456789", "01234567890123456789012345678901"},
      {nullptr, "Alarm text Error"},
      {"", ""},
  };
  // Covers a 40-character text cut to 32, a null text replaced, and an empty text kept with length
  // 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    AlarmLogAddEntry(&oid_, 1, 2, c.text, 1);
    // LastEntry reads the row just before usNextAlarmLogRow, so each case checks its own add.
    EXPECT_STREQ(LastEntry().alarmLogText.cStringValue, c.stored);
    EXPECT_EQ(LastEntry().alarmLogText.uiStringLength, std::string(c.stored).size());
  }
}

TEST_F(AlarmLogTest, DamagedRingPosition_StaysInsideTheRing) {
  // Far outside the 100 rows, so the write must first reset the row to 0.
  log_.usNextAlarmLogRow = 4000;
  AlarmLogAddEntry(&oid_, 1, 2, "t", 1);
  EXPECT_EQ(log_.alarmLogEntry[0].usAlarmLogEntryIndex, 1);
  EXPECT_EQ(log_.usNextAlarmLogRow, 1);
}

TEST_F(AlarmLogTest, NoLogSegment_StillListsTheAlarmAndFails) {
  // With no log segment, the alarm table is still updated, the add returns -1 and searches find
  // nothing.
  ptrAlarmLog = nullptr;
  EXPECT_EQ(AlarmLogAddEntry(&oid_, 1, 2, "t", 1), -1);
  EXPECT_EQ(ListedState(oid_), 2);
  EXPECT_EQ(FindAlarmLogEntry(1), kNoRow);
}

TEST(AlarmEventLine, IsBuiltWithoutSpaces) {
  const OID oid = MakeOid({1, 3, 6, 1, 4, 1, 61937, 4, 1, 2});
  const struct {
    int16_t value;
    int32_t state;
    const char* text;
    int analog;
    const char* line;
  } cases[] = {
      {105, 2, "Jar Voltage", 1, "Analog Alarm,1.3.6.1.4.1.61937.4.1.2,105,HIHI,Jar Voltage"},
      {-3, 4, "T", 1, "Analog Alarm,1.3.6.1.4.1.61937.4.1.2,-3,LO,T"},
      {2, 6, "Level Low", 0, "Discrete Alarm,1.3.6.1.4.1.61937.4.1.2,2,DisMaj,Level Low"},
      {3, 7, "x", 0, "Discrete Alarm,1.3.6.1.4.1.61937.4.1.2,3,DisMin,x"},
      {1, 1, nullptr, 0, "Discrete Alarm,1.3.6.1.4.1.61937.4.1.2,1,Nom, "},
      {1, 9, "x", 1, "Analog Alarm,1.3.6.1.4.1.61937.4.1.2,1,????,x"},
  };
  for (const auto& c : cases) {
    char line[kAlarmEventBufferBytes];
    FormatAlarmEventLine(line, sizeof(line), &oid, c.value, c.state, c.text, c.analog);
    EXPECT_STREQ(line, c.line);
  }
}

TEST(AlarmEventLine, LongestOidAndUnterminatedText_StayInsideTheBuffer) {
  OID oid{};
  oid.usOIDLength = 200;  // damaged: only 32 components exist
  for (uint16_t& c : oid.usOIDValue) c = 65535;
  char text[40];
  std::memset(text, 'A', sizeof(text));  // no terminator
  // Eight extra bytes past the size handed to the formatter. They keep their fill byte only if
  // nothing is written beyond `size`.
  char line[kAlarmEventBufferBytes + 8];
  std::memset(line, 0x5c, sizeof(line));
  FormatAlarmEventLine(line, kAlarmEventBufferBytes, &oid, -32768, 9, text, 1);
  // Exactly size - 1 characters: the OID alone overflows the line, and the terminator takes the
  // last byte.
  EXPECT_EQ(std::strlen(line), kAlarmEventBufferBytes - 1);
  for (size_t i = kAlarmEventBufferBytes; i < sizeof(line); ++i) EXPECT_EQ(line[i], 0x5c);
}

// The request words other processes write: 1 asks, the agent answers 2 when done.
class RunLoopTest : public AlarmFixture {};

TEST_F(RunLoopTest, RequestWords_AreAnsweredAndStopCodesEndTheLoop) {
  // Both request words are set to 1 before one turn answers them.
  volatile_.uiTestTrapState = 1;
  volatile_.uiTestEmailState = 1;
  EXPECT_TRUE(AgentLoopTurn());
  EXPECT_EQ(volatile_.uiTestTrapState, 2u);
  // No mail.conf: the test mail cannot go, and the word says so rather than "sent".
  EXPECT_EQ(volatile_.uiTestEmailState, 3u);
  EXPECT_EQ(volatile_.mibagentLoops, 1u);

  const struct {
    uint32_t shutdown;
    uint32_t reset;
    bool continues;
  } cases[] = {{0, 0, true}, {kShutdownCode, 0, false}, {0, kControllerResetCode, false}};
  for (const auto& c : cases) {
    volatile_.shutdownRequest = c.shutdown;
    volatile_.uiControllerResetRequired = c.reset;
    EXPECT_EQ(AgentLoopTurn(), c.continues);
  }
}

// With two analog rows, nine turns leave the check at row 0, and the tenth turn moves it to row 1.
TEST_F(RunLoopTest, EveryTenthTurn_ChecksOneRowOfEachTable) {
  AddAnalog(0, enableAll);
  AddAnalog(1, enableAll);
  for (int turn = 0; turn < 9; ++turn) AgentLoopTurn();
  EXPECT_EQ(analogRow, 0);
  AgentLoopTurn();
  EXPECT_EQ(analogRow, 1);
}

}  // namespace
