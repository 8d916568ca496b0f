/*
 * Checks the console debug guard, the bus message dump and message initialisation. The guard gives
 * out one dump at a time and only while an output is set. Each test that changes the output calls
 * Debug_Init afterwards, so the next test starts enabled again.
 */
#include "common/log/console_debug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/log/bus_dump.h"
#include "common/log/bus_exchange.h"

namespace {

TEST(ConsoleDebugGuard, AllowsOneDumpAtATimeAndOnlyWhenEnabled) {
  Debug_Init();
  EXPECT_TRUE(ConsoleDebugEnabled());
  // StartTelnetDebug returns 1 when it takes the guard, and 0 while the guard is held or debugging
  // is disabled.
  EXPECT_EQ(StartTelnetDebug(), 1);
  EXPECT_EQ(StartTelnetDebug(), 0);  // a second dump must not interleave
  StopTelnetDebug();
  EXPECT_EQ(StartTelnetDebug(), 1);
  StopTelnetDebug();

  SetConsoleDebugOutput(nullptr);
  EXPECT_FALSE(ConsoleDebugEnabled());
  EXPECT_EQ(StartTelnetDebug(), 0);
  Debug_Init();
}

TEST(BusDump, StaysInsideTheMessageWhateverItsLengthFieldsSay) {
  char text[8192] = {};
  // The stream is given one byte less than the buffer, so the last byte stays zero and the text
  // read as a std::string is always terminated.
  FILE* out = fmemopen(text, sizeof text - 1, "w");
  ASSERT_NE(out, nullptr);
  Debug_Init();
  SetConsoleDebugOutput(out);
  Message message;
  InitMessage(&message);
  message.txBuffer[0] = 'A';
  message.txBuffer[1] = 0x01;
  message.adjustedTxLength = 100000;  // left by a failed exchange
  DisplayRequestMessage(&message);
  // Closing flushes the stream into the buffer, and the dump is read only after that.
  std::fclose(out);
  Debug_Init();

  const std::string dump(text);
  EXPECT_NE(dump.find("DisplayRequestMessage() 256 bytes"), std::string::npos) << dump;
  EXPECT_NE(dump.find("41 01 00"), std::string::npos);
  EXPECT_NE(dump.find(" A...."), std::string::npos);  // non-printable bytes as ".."
  EXPECT_EQ(ConsoleDebugGuard().telnetInUse, 0);     // released after the dump
}

TEST(Message, InitClearsEverythingAndSetsDefaults) {
  Message message;
  std::memset(&message, 0xA5, sizeof message);
  InitMessage(&message);
  for (uint8_t b : message.txBuffer) ASSERT_EQ(b, 0);
  for (uint8_t b : message.rxBuffer) ASSERT_EQ(b, 0);
  EXPECT_EQ(message.txLength, 0u);
  EXPECT_EQ(message.adjustedTxLength, 0u);
  EXPECT_EQ(message.expectedRxLength, 0u);
  EXPECT_EQ(message.adjustedRxLength, 0u);
  EXPECT_EQ(message.actualRxLength, 0u);
  EXPECT_EQ(message.error, 0);
  EXPECT_EQ(message.errorCount, 0);
  EXPECT_EQ(message.uiExtraRxTimeUs, 0u);
  EXPECT_EQ(message.maxRxLength, 256u);
  EXPECT_EQ(message.responseExpected, 1);
  EXPECT_EQ(message.port, 1);
  EXPECT_EQ(message.ucPbusType, 0);
}

}  // namespace
