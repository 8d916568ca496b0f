// snmp_agent_harness: the sub-agent over a populated test database, without the rest
// of mibagent. It runs the same calls as the daemon's run loop (start trap, test-trap
// word, configuration-change trap, checkAgentX) so the integration scenario and the
// walk benchmark can drive the real snmpd against known values.
//   snmp_agent_harness [--strings N] [--jars N] [--thermal-groups N] [--turn-ms N]
// --turn-ms 0 waits for requests in the library; N > 0 serves like the run loop, one
// checkAgentX(0) and a sleep of N ms per turn; --wait-ms N turns with waitAgentX(N). SIGUSR1 writes an alarm-log entry for
// the voltage of jar 1.1 (HIHI, then nominal on the next signal) and sends its trap.
// Each new longest mail turn of the loop is printed ("longest mail turn N ms").
// The shutdown code in the database ends it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/records/alarm_log_records.h"
#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/util/ticks.h"
#include "mibagent/agentx/subagent.h"
#include "mibagent/agentx/snmp_test_support.h"
#include "mibagent/agentx/standard_tables.h"
#include "mibagent/agentx/notifications.h"
#include "mibagent/mail/email_alarm.h"

namespace {

volatile sig_atomic_t alarmRequests = 0;
void OnAlarmSignal(int) { ++alarmRequests; }

// The entry the alarm log would write for jar 1.1's voltage.
uint16_t AddAlarmLogEntry(AlarmState state, int16_t value) {
  AlarmLog& log = *ptrAlarmLog;
  if (log.usNextAvailableIndex == 0) log.usNextAvailableIndex = 1;
  AlarmLogEntry& entry = log.alarmLogEntry[log.usNextAlarmLogRow % kAlarmLogEntries];
  std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
  entry.usAlarmLogEntryIndex = log.usNextAvailableIndex;
  entry.alarmLogOID = JarPropertyOid(kJarVoltageColumn, 1, 1);
  entry.sAlarmLogValue = value;
  entry.eAlarmLogState = state;
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  entry.alarmLogDateAndTime.tm_sec = local.tm_sec;
  entry.alarmLogDateAndTime.tm_min = local.tm_min;
  entry.alarmLogDateAndTime.tm_hour = local.tm_hour;
  entry.alarmLogDateAndTime.tm_mday = local.tm_mday;
  entry.alarmLogDateAndTime.tm_mon = local.tm_mon;
  entry.alarmLogDateAndTime.tm_year = local.tm_year;
  entry.longAlarmLogPosixTime = static_cast<int32_t>(now);
  const int length = std::snprintf(entry.alarmLogText.cStringValue, sizeof(entry.alarmLogText.cStringValue),
                                   "%s", "Jar Voltage");
  entry.alarmLogText.uiStringLength = static_cast<uint32_t>(length);
  if (log.usNumberOfEntries < kAlarmLogEntries) ++log.usNumberOfEntries;
  log.usLastAlarmLogIndex = log.usNextAvailableIndex++;
  log.usNextAlarmLogRow = static_cast<uint16_t>((log.usNextAlarmLogRow + 1) % kAlarmLogEntries);
  return log.usLastAlarmLogIndex;
}

}  // namespace

int main(int argc, char** argv) {
  SnmpTestSite site{2, 40};
  int turnMs = 1;
  int waitMs = 0;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: snmp_agent_harness [--strings N] [--jars N] [--thermal-groups N]\n"
                "                          [--turn-ms N] [--wait-ms N]\n"
                "The AgentX sub-agent over a test database of N strings of N jars (default 2 of\n"
                "40) and N thermal groups (default none), served as mibagent's run loop does. SIGUSR1 raises or clears jar 1.1's\n"
                "voltage alarm with its trap; the shutdown code in the database ends it.\n");
    return 0;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--strings") == 0) site.strings = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--jars") == 0) site.jarsPerString = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--thermal-groups") == 0) site.thermalGroups = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--turn-ms") == 0) turnMs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--wait-ms") == 0) waitMs = std::atoi(argv[i + 1]);
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  CreateAllSharedMemory();
  if (FillSnmpTestSite(site) != 0) {
    std::fprintf(stderr, "snmp_agent_harness: the test database could not be filled\n");
    return 1;
  }
  std::signal(SIGUSR1, OnAlarmSignal);
  initAgentX();
  snmp_trap(0, 1, 0);
  std::printf("snmp_agent_harness ready: %d strings of %d jars\n", site.strings, site.jarsPerString);
  int alarmsSent = 0;
  uint32_t longestMailTurnMs = 0;
  CommonVolatileMemory& common = *ptrCommonVolatileMemory;
  while (common.shutdownRequest != kShutdownCode) {
    if (common.uiTestTrapState == 1) {
      snmp_trap(0, 6, 0);
      common.uiTestTrapState = 2;
    }
    if (pendingEntityTrap != 0) {
      SendConfigChangeTrap();
      pendingEntityTrap = 0;
    }
    // Alarm mails leave in the background, as from mibagent's loop. The longest turn
    // (a child started, a result read) is what the loop itself ever waits for a mail.
    const uint32_t turnStart = get_ticks();
    MailTurn();
    const uint32_t turn = get_ticks() - turnStart;
    if (turn > longestMailTurnMs) {
      longestMailTurnMs = turn;
      std::printf("longest mail turn %u ms\n", static_cast<unsigned>(turn));
    }
    while (alarmsSent < alarmRequests) {
      const bool raise = alarmsSent % 2 == 0;
      SendAlarmTrap(AddAlarmLogEntry(raise ? heCommonHIHI : heCommonNominal, raise ? 1555 : 1250));
      ++alarmsSent;
    }
    if (waitMs > 0) {
      waitAgentX(waitMs);
    } else if (turnMs > 0) {
      checkAgentX(0);
      sdelay(static_cast<uint32_t>(turnMs));
    } else {
      checkAgentX(1);
    }
  }
  endAgentX("zulagent");
  DetachAllSharedMemory(1);
  return 0;
}
