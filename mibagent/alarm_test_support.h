// Test fixture for the alarm check and the alarm log: the property fixture's tables
// and records, plus the nonvolatile record, an alarm log, a hand-driven clock, the
// property segments handed to the check by key, and a recorder of DNP3 events.
#ifndef MIBAGENT_ALARM_TEST_SUPPORT_H_
#define MIBAGENT_ALARM_TEST_SUPPORT_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "common/property/properties.h"
#include "common/records/alarm_log_records.h"
#include "common/db/index_table.h"
#include "common/log/log_queues.h"
#include "common/testing/manual_clock.h"
#include "common/testing/property_fixture.h"
#include "common/testing/temp_site_root.h"
#include "mibagent/alarm_check.h"
#include "mibagent/dnp3/dnp3_events.h"

namespace alarm_test {

class AlarmFixture : public site_testing::PropertyFixture {
 protected:
  static constexpr SegmentKey kAnalogKey = 4711;
  static constexpr SegmentKey kDiscreteKey = 4712;
  static constexpr int16_t kHIHI = 100, kHI = 90, kLO = 20, kLOLO = 10, kDeadband = 5;
  site_testing::TempSiteRoot siteRoot_;
  static constexpr uint32_t kHoldMs = 1000;

  void SetUp() override {
    PropertyFixture::SetUp();
    // The mail code reads mail.conf below the site root, never the host's.
    ASSERT_TRUE(siteRoot_.Create("alarm-test"));
    std::memset(static_cast<void*>(&nvm_), 0, sizeof(nvm_));
    std::memset(static_cast<void*>(&log_), 0, sizeof(log_));
    log_.usNextAvailableIndex = 1;
    segments_.Hang(&ptrCommonNonvolatileMemory, &nvm_);
    segments_.Hang(&ptrAlarmLog, &log_);
    nvm_.alarmDetectionControl = kDetectionEnabled;
    nvm_.minimumAlarmTime = kHoldMs;
    volatile_.usSiteControllerInitComplete = kSiteControllerInitDone;
    volatile_.mibagentInitComplete = kTaskLoopRunning;
    // No queue exists under these keys: event lines are dropped, never waited for.
    SetLogQueueKeys(0x5a17e0, 0x5a17e1, 0x5a17e2);
    Segments() = {analog_, sizeof(analog_), discrete_, sizeof(discrete_), 0};
    savedAccess_ = SetPropertySegmentAccess({&Attach, &Detach});
    Events().clear();
    savedSink_ = SetDnp3EventSink(&Record);
    ResetAlarmCheckState();
  }
  void TearDown() override {
    SetDnp3EventSink(savedSink_);
    SetPropertySegmentAccess(savedAccess_);
    SetLogQueueKeys(kEventQueueKey, kErrorQueueKey, kDebugQueueKey);
    PropertyFixture::TearDown();
    siteRoot_.Remove();
  }

  // The live value of property n: a spare word of the volatile record.
  static int32_t ValueOffset(int n) {
    return static_cast<int32_t>(offsetof(CommonVolatileMemory, spare) + 2 * n);
  }
  void SetValue(int n, int16_t value) {
    std::memcpy(reinterpret_cast<char*>(&volatile_) + ValueOffset(n), &value, sizeof(value));
  }

  uint16_t AddAnalog(int n, int enables, const char* text = "Jar Voltage") {
    const OID oid = Oid(3, static_cast<uint16_t>(n + 1));
    return AnalogPropertyInit(&oid, analog_, kAnalogKey, n, ValueOffset(n), rk_comVol, enables,
                              kLOLO, kLO, kHI, kHIHI, kDeadband, text);
  }
  // Values 1..count, 2 raising a major and 3 a minor alarm.
  uint16_t AddDiscrete(int n, int count = 3, const char* text = "Sensor Status") {
    const OID oid = Oid(9, static_cast<uint16_t>(n + 1));
    DiscretePropertyInit(&oid, discrete_, kDiscreteKey, n, ValueOffset(20 + n), rk_comVol,
                         count, text);
    DiscreteProperties& p = discrete_[n];
    if (count >= 2) p.dvValues[1].enumDiscreteAlarmEnable = discreteEnableMajor;
    if (count >= 3) p.dvValues[2].enumDiscreteAlarmEnable = discreteEnableMinor;
    return p.usDiscreteIndexRow;
  }
  void SetDiscreteValue(int n, int16_t value) { SetValue(20 + n, value); }

  void CheckAnalog(uint16_t row) { CheckForAnalogAlarms(&ptrAnalogPropertyTable->Row(row)); }
  void CheckDiscrete(uint16_t row) {
    CheckForDiscreteAlarms(&ptrDiscretePropertyTable->Row(row), row);
  }

  // The log's states in order, e.g. "2,1".
  std::string LogStates() const {
    std::string states;
    for (int i = 0; i < log_.usNumberOfEntries; ++i) {
      if (!states.empty()) states += ",";
      states += std::to_string(static_cast<int>(log_.alarmLogEntry[i].eAlarmLogState));
    }
    return states;
  }
  const AlarmLogEntry& LastEntry() const {
    return log_.alarmLogEntry[(log_.usNextAlarmLogRow + kAlarmLogEntries - 1) % kAlarmLogEntries];
  }
  // DNP3 events as "state/previous" (analog) or "state:value" (discrete).
  static std::string EventList() {
    std::string list;
    for (const std::string& e : Events()) list += (list.empty() ? "" : ",") + e;
    return list;
  }
  // The state listed for `oid` in the current alarm table, 1 when not listed.
  static int ListedState(const OID& oid) {
    const uint16_t row = SearchForOid(ptrCurrentAlarmTableIndex, &oid);
    if (row == kNoRow || ptrCurrentAlarmTableIndex->Row(row).eRowStatus != active) return 1;
    return ptrCurrentAlarmTableIndex->Row(row).sRowIndex[1];
  }

  struct SegmentMap {
    void* analog;
    uint32_t analogSize;
    void* discrete;
    uint32_t discreteSize;
    int attached;  // attaches not yet detached
  };
  static SegmentMap& Segments() {
    static SegmentMap map{};
    return map;
  }

  site_testing::ManualTickClock clock_{5000};
  CommonNonvolatileMemory nvm_;
  AlarmLog log_;

 private:
  static void* Attach(SegmentKey key, uint32_t* size) {
    SegmentMap& map = Segments();
    void* address = kSegmentFailed;
    *size = 0;
    if (key == kAnalogKey) {
      address = map.analog;
      *size = map.analogSize;
    } else if (key == kDiscreteKey) {
      address = map.discrete;
      *size = map.discreteSize;
    }
    if (SegmentAttached(address)) ++map.attached;
    return address;
  }
  static int Detach(void*) {
    --Segments().attached;
    return 0;
  }
  static std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
  }
  static void Record(const OID*, int32_t state, int16_t value, int32_t previous) {
    Events().push_back(value == 0 ? std::to_string(state) + "/" + std::to_string(previous)
                                  : std::to_string(state) + ":" + std::to_string(value));
  }

  PropertySegmentAccess savedAccess_{};
  Dnp3EventSink savedSink_ = nullptr;
};

}  // namespace alarm_test

#endif  // MIBAGENT_ALARM_TEST_SUPPORT_H_
