// The P-Bus polling pass: every unit slot in turn, unit discovery, the communication
// state of each unit (failed after its run of errors, restored by one good reply; every
// failure, recovery and brief interruption an event, rate-limited with a count when it
// flaps) and the readings written into the unit's records. Readings are served only
// while they are fresh: a unit that misses a poll more than kUnitReadingStaleMs after
// its last answer, or that is failed, has its readings set to no reading (32100).
// What belongs to the remote-unit model (creating a discovered unit, marking its rows
// and properties live, the alarm states of its properties) comes through
// RemoteUnitHooks.
#pragma once

#include <cstdint>

#include "auxpoll/pbus_frame.h"
#include "common/log/transition_limiter.h"

struct CommonVolatileMemory;

// Entity index of the unit in `slot` of `type` (RIM 111.., ROM 121.., FCS 131..,
// UGM 141.., MBI 151..).
uint16_t PbusEntityIndex(uint8_t type, uint8_t slot);

struct UnitAlarmFold {
  uint8_t summary;  // OR of the alarm classes of the unit's properties
  bool normal;      // every property of the unit nominal
};

// The remote-unit model as the poller needs it. Each hook may be null (nothing to do).
struct RemoteUnitHooks {
  // Creates the unit of `entity` after it answered a discovery probe; false when refused.
  bool (*create)(uint16_t entity) = nullptr;
  // Marks the unit's rows and properties live once it communicates.
  void (*enable)(uint16_t entity) = nullptr;
  // Alarm states of the unit's properties (after its values are written).
  UnitAlarmFold (*fold)(uint16_t entity) = nullptr;
  // An input's mode: the property of the mode in use on, the other off.
  void (*inputMode)(uint16_t entity, int input, uint16_t mode) = nullptr;
  // 1 when an output mode's controller-status condition holds.
  int (*controllerStatusAlarm)(uint32_t mode) = nullptr;
};
void SetRemoteUnitHooks(const RemoteUnitHooks& hooks);

// The poller's own view of one slot.
struct PbusUnitLink {
  bool present;  // has answered at least once
  bool failed;   // over its run of errors
  uint16_t sequentialErrors;
  uint32_t lastPollMs;
  uint32_t polls;
  uint32_t errors;
  int32_t lastError;
  uint32_t lastAnswerMs;     // time of the last good reply
  bool readingsCleared;      // its readings are no reading until it answers again
  TransitionLimiter events;  // its failure / recovery / interruption events
};
const PbusUnitLink& PbusLinkOf(uint8_t type, uint8_t slot);

// Errors in a row after which a unit counts as failed (more than this many).
constexpr uint16_t kPbusErrorRun[kPbusUnitTypes + 1] = {0, 4, 2, 2, 4, 4};
// Shortest time between two polls of one known unit (ms).
constexpr uint32_t kPbusPollIntervalMs[kPbusUnitTypes + 1] = {0, 1000, 1000, 8000, 1000, 1000};
// Age past which a unit's readings are no longer served once it misses a poll: more
// than two of the slowest poll intervals, so one lost reply of a healthy unit keeps
// them, while a unit taken away stops serving them well before its failure on a slow bus.
constexpr uint32_t kUnitReadingStaleMs = 20000;
static_assert(kUnitReadingStaleMs > 2 * kPbusPollIntervalMs[kPbusFcs],
              "one missed FCS poll keeps them");

// Discovery: an unknown slot is probed on discovery passes one time in ten; `every`
// probes each one on every discovery pass (a bench or a simulated site).
void SetProbeEveryPass(bool every);
// Forgets every slot (tests, restart).
void ResetPbusPolling();
// Makes every known unit due for its next poll at once (tests).
void ForgetPollTimesForTest();

// Polls of one slot; each returns the exchange's error (kPbusOk, or -1 when not polled).
int32_t RimPoll(uint8_t slot);
int32_t RomPoll(uint8_t slot);
int32_t FcsPoll(uint8_t slot);
int32_t UgmPoll(uint8_t slot);

// Sets up the FCS records' ripple schedule (first ripple measurement due at once).
void RemSystemInit();
// One polling pass over every slot (waits 10 s instead while the strings are not yet
// initialised). `remLoops` counts passes and raises usRemInitialized after the fifth.
void PBusSystemTask(CommonVolatileMemory* common, uint32_t* remLoops);
// OR of the summary alarm bytes of every active unit.
uint8_t RemAlarmStatus();
