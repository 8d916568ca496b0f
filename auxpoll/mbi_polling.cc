/*
 * Polls the battery packs behind the MBI units of a P-Bus, one step per MbiPoll call and slot, no
 * sooner than kMbiStepIntervalMs after the last. An absent unit is probed at random and created
 * when it answers. For a present unit a call does one of three things: a step of identifying the
 * device at the discovery address, a clear exchange while the unit is not communicating, or a step
 * of the current pack's send, wait, fetch cycle. Each Modbus exchange is two P-Bus messages, a
 * send carrying the request and a later fetch returning the answer. Communication state lives in
 * file-level arrays indexed from 1 by slot and device, with events rate-limited per unit and pack.
 */
#include "auxpoll/mbi_polling.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/property/alarm_summary.h"
#include "auxpoll/mbi_frame.h"
#include "auxpoll/pbus_frame.h"
#include "auxpoll/pbus_link.h"
#include "auxpoll/unit_polling.h"
#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/log/log_queues.h"
#include "common/log/transition_limiter.h"
#include "common/model/battery_packs.h"
#include "common/model/remote_units.h"
#include "common/model/virtual_strings.h"
#include "common/platform/board.h"
#include "common/records/battery_records.h"
#include "common/records/catalogue.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/remote_unit_records.h"
#include "common/records/status_codes.h"
#include "common/util/ticks.h"

namespace {

constexpr uint32_t kProbeOddsLimit = 0x1FFFFFFF;  // a draw at or above: about 3 in 4
// The sleep taken when a call comes before the step interval, so a caller looping over slots does
// not spin.
constexpr uint32_t kEarlyWaitMs = 10;
// The bit a communication fault sets in a unit's or a pack's summary alarm status.
constexpr uint8_t kSummaryComFault = 0x10;

// The exchange messages, each valid until its next use.
Message sendMessage, fetchMessage, clearMessage;
// Counts passes over a present unit; the not-communicating branch of MbiPoll sets it back to 0.
uint32_t passes = 0;
bool probeEveryPass = false;
// Zero means not yet seeded; Random31 seeds it on first use.
uint32_t randomState = 0;
// Indexed by slot from 1, so entry 0 is never used; the same holds for the device index of the
// arrays below.
bool mbiFailed[kMbiSlots + 1];
const MbiLink kRealLink = {TxAndRxMessage, TxToAndRxFromRemote};
const MbiLink* link = &kRealLink;
bool deviceFailed[kMbiSlots + 1][kMbiDevices + 1];
// Per pack: when it last answered, whether its readings are already no reading, and the
// rate limit of its communication events; the same for the units themselves.
uint32_t deviceAnswerMs[kMbiSlots + 1][kMbiDevices + 1];
bool deviceCleared[kMbiSlots + 1][kMbiDevices + 1];
TransitionLimiter deviceEvents[kMbiSlots + 1][kMbiDevices + 1];
TransitionLimiter mbiEvents[kMbiSlots + 1];

// What FindMbi gathers for one slot; status points into the entity status table at entityRow and
// is null when that table or the index is not attached.
struct Mbi {
  uint8_t slot;
  uint16_t entity;
  ZulRaUnitTableDefinations* unit;
  ZulEntityStatusTableDefinations* status;
  uint16_t entityRow;
};

// A linear congruential generator seeded from the millisecond clock with its low bit set, so the
// seed is never zero; it returns state bits 1 to 31, giving 0 to 0x7FFFFFFF.
uint32_t Random31() {
  if (randomState == 0) randomState = get_ms() | 1;
  randomState = randomState * 1103515245u + 12345u;
  return (randomState >> 1) & 0x7FFFFFFF;
}

// Null when the common segment is not attached, so each caller checks before use.
CommonVolatileMemory* Common() {
  return SegmentAttached(ptrCommonVolatileMemory) ? ptrCommonVolatileMemory : nullptr;
}

// Stops at the maximum instead of wrapping to zero.
void Saturating(uint32_t* counter) {
  if (*counter < 0xFFFFFFFFu) ++*counter;
}

// Fills every field even when it fails; true only when both the remote unit and its status row are
// found, and the row must lie below the index's row limit.
bool FindMbi(uint8_t slot, Mbi* out) {
  out->slot = slot;
  out->entity = PbusEntityIndex(kPbusMbi, slot);
  out->unit = RemoteUnitOf(out->entity);
  out->entityRow = FindIndexedRow(ptrEntPhysicalTableIndex, out->entity);
  out->status = nullptr;
  if (SegmentAttached(ptrZulEntityStatusTableObjects) &&
      SegmentAttached(ptrEntPhysicalTableIndex) &&
      out->entityRow < ptrEntPhysicalTableIndex->usMaximumNumberOfRows) {
    out->status = &ptrZulEntityStatusTableObjects[out->entityRow];
  }
  return out->unit != nullptr && out->status != nullptr;
}

// Devices are numbered 1 to kMbiDevices; 0 or anything above gives null.
ZulRaDeviceTableDefinations* DeviceOf(const Mbi& mbi, uint8_t device) {
  if (device < 1 || device > kMbiDevices) return nullptr;
  return RemoteDeviceOf(mbi.entity, device);
}

// A change of a unit's or a pack's communication: an event unless it flaps, when it is
// counted into the summary instead.
void MbiEvent(TransitionLimiter* limiter, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Nothing is formatted or logged when the limiter holds the event back; otherwise the text is cut
// to kLogTextMax and goes both to the console and to the event log.
void MbiEvent(TransitionLimiter* limiter, const char* format, ...) {
  if (!TransitionReportNow(limiter, get_ms())) return;
  char text[kLogTextMax + 1];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::printf("MbiPoll() %s\n\r", text);
  LogEventf("System,%s", text);
}

// Runs on every exchange, before the status changes, so a due flap summary goes out even when
// nothing changes now; it reports the count and the current failed state.
void MbiSummary(TransitionLimiter* limiter, const char* who, bool failed) {
  uint16_t total = 0;
  if (TransitionSummaryDue(limiter, get_ms(), &total) == 0) return;
  std::printf("MbiPoll() %s communication flapped %u times in the last %u minutes\n\r", who, total,
              kTransitionWindowMinutes);
  LogEventf("System,%s communication flapped %u times in the last %u minutes, now %s", who, total,
            kTransitionWindowMinutes, failed ? "failed" : "normal");
}

// The unit's side of every exchange: counted, and failed after its run of errors (one
// event each way, and one for a run of errors that ends before the unit is failed).
bool HandleMbiComStatus(const Mbi& mbi, int32_t error) {
  CommonVolatileMemory* common = Common();
  char who[24];
  std::snprintf(who, sizeof who, "P-Bus MBI %d", mbi.slot);
  MbiSummary(&mbiEvents[mbi.slot], who, mbiFailed[mbi.slot]);
  Saturating(&mbi.unit->uiZulRaUnitPolls);
  if (common != nullptr) Saturating(&common->totalRemPolls);
  if (error == kPbusOk) {
    const int32_t missed = mbi.status->sequentialErrors;
    mbi.status->sequentialErrors = 0;
    mbi.status->zulEntityComStatus = kComNormal;
    if (mbiFailed[mbi.slot]) {
      mbiFailed[mbi.slot] = false;
      MbiEvent(&mbiEvents[mbi.slot], "%s communication restored", who);
    } else if (missed > 0) {
      MbiEvent(&mbiEvents[mbi.slot], "%s communication interrupted, %d polls missed", who,
               static_cast<int>(missed));
    }
    return true;
  }
  ControlPbusLED(kPbusLedError);
  if (common != nullptr) Saturating(&common->totalRemErrors);
  Saturating(&mbi.unit->uiZulRaUnitErrors);
  ++mbi.status->sequentialErrors;
  if (mbi.status->sequentialErrors > kMbiErrorRun) {
    mbi.status->zulEntityComStatus = kComFault;
    if (!mbiFailed[mbi.slot]) {
      mbiFailed[mbi.slot] = true;
      MbiEvent(&mbiEvents[mbi.slot], "%s communication failed, error %d", who,
               static_cast<int>(error));
    }
  }
  return false;
}

// A pack's side of a fetched answer. Its readings stop being served when it is failed,
// or sooner, when it misses an answer more than kPackReadingStaleMs after its last one.
void HandleDeviceComStatus(const Mbi& mbi, uint8_t d, ZulRaDeviceTableDefinations* device,
                           bool good, int32_t why) {
  Saturating(&device->uiZulRaMbiDevicePolls);
  ZulBatVirtualStringDefinations* v = PackStringOf(mbi.slot, d);
  char who[40];
  std::snprintf(who, sizeof who, "MBI %d %s pack %d", mbi.slot,
                PackMakerName(device->ucZulRaMbiDeviceType), d);
  TransitionLimiter* events = &deviceEvents[mbi.slot][d];
  MbiSummary(events, who, deviceFailed[mbi.slot][d]);
  const uint32_t now = get_ms();
  if (good) {
    const uint16_t missed = device->usZulRaMbiDeviceSequentialErrors;
    device->usZulRaMbiDeviceSequentialErrors = 0;
    device->usZulRaMbiDeviceComStatus = kComNormal;
    deviceAnswerMs[mbi.slot][d] = now;
    deviceCleared[mbi.slot][d] = false;
    if (v != nullptr) v->usZulBatVirtualStringSensorComStatus = kComNormal;
    if (deviceFailed[mbi.slot][d]) {
      deviceFailed[mbi.slot][d] = false;
      MbiEvent(events, "%s communication restored", who);
    } else if (missed > 0) {
      MbiEvent(events, "%s communication interrupted, %d answers missed", who, missed);
    }
    return;
  }
  Saturating(&device->uiZulRaMbiDeviceErrors);
  // The run saturates at 0xFFFF rather than wrapping back to a short run.
  if (device->usZulRaMbiDeviceSequentialErrors < 0xFFFF) ++device->usZulRaMbiDeviceSequentialErrors;
  const bool stale =
      deviceAnswerMs[mbi.slot][d] == 0 || now - deviceAnswerMs[mbi.slot][d] >= kPackReadingStaleMs;
  if (stale && !deviceCleared[mbi.slot][d]) {
    deviceCleared[mbi.slot][d] = true;
    MarkPackNoValue(mbi.slot, d);
  }
  // Past this point the pack's run exceeds kMbiDeviceErrorRun; the rediscovery check below is
  // reached only then.
  if (device->usZulRaMbiDeviceSequentialErrors <= kMbiDeviceErrorRun) return;
  device->usZulRaMbiDeviceComStatus = kComFault;
  if (v != nullptr) v->usZulBatVirtualStringSensorComStatus = kComFault;
  if (!deviceFailed[mbi.slot][d]) {
    deviceFailed[mbi.slot][d] = true;
    deviceCleared[mbi.slot][d] = true;
    MarkPackNoValue(mbi.slot, d);
    MbiEvent(events, "%s communication failed, error %d", who, static_cast<int>(why));
  }
  // A pack silent for long may have been replaced by another maker's: identify again.
  // Its virtual string stays; the new identity only renames it.
  if (device->usZulRaMbiDeviceSequentialErrors == kMbiRediscoverAfterErrors) {
    device->ucZulRaMbiDeviceType = kPackUnknown;
    device->ucZulRaMbiDeviceState = 1;
    device->ucZulRaMbiDeviceDiscoveryState = 1;
    device->ucZulRaMbiDeviceDiscoveryRetries = 0;
    mbi.unit->ucZulRaUnitDeviceDiscovery = 1;
  }
}

// Hands one Modbus request to the unit; true when the unit took it.
bool SendModBusRequest(const Mbi& mbi, uint8_t modbusAddress, uint8_t function, uint16_t first,
                       uint16_t count, uint8_t option, bool reportErrors) {
  BuildMbiSendRequest(&sendMessage, mbi.slot, modbusAddress, function, first, count, option);
  // A report-server-id request has only address and function, so the CRC moves to bytes 2 and 3,
  // the four register bytes are zeroed and the Modbus length becomes 4. The frame sum is
  // recomputed because those bytes changed after BuildMbiSendRequest summed them.
  if (function == kModbusReportServerId) {
    // No register fields: address, function and CRC, as the pack expects them.
    uint8_t* modbus = &sendMessage.txBuffer[kMbiAtModbusRequest];
    const uint16_t crc = CRC16(modbus, 2);
    modbus[2] = static_cast<uint8_t>(crc & 0xFF);
    modbus[3] = static_cast<uint8_t>(crc >> 8);
    std::memset(&modbus[4], 0, 4);
    sendMessage.txBuffer[kMbiAtModbusLength] = 4;
    const uint16_t sum = PbusFrameSum(sendMessage.txBuffer, kMbiSendLength);
    sendMessage.txBuffer[kMbiSendLength - 3] = static_cast<uint8_t>(sum >> 8);
    sendMessage.txBuffer[kMbiSendLength - 2] = static_cast<uint8_t>(sum & 0xFF);
  }
  // The unit's status follows only the P-Bus error; whether the pack answers shows later, in the
  // fetched reply.
  Message* m = link->exchange(&sendMessage, reportErrors);
  return HandleMbiComStatus(mbi, m->error);
}

// Fetches the answer; null when the unit did not answer (counted against the unit).
Message* GetModBusResponse(const Mbi& mbi, uint8_t option, bool reportErrors) {
  BuildMbiFetch(&fetchMessage, mbi.slot, option);
  Message* m = link->exchange(&fetchMessage, reportErrors);
  return HandleMbiComStatus(mbi, m->error) ? m : nullptr;
}

// The caller counts the result; this only exchanges the frame.
Message* ClearModBusResponse(const Mbi& mbi, uint8_t option, bool reportErrors) {
  BuildMbiClear(&clearMessage, mbi.slot, option);
  return link->exchange(&clearMessage, reportErrors);
}

// The request of one step of a maker's cycle.
struct PackRequest {
  uint8_t function;
  uint16_t first, count;
  // Null for sends and for discovery, where only the checks run; set for fetch steps, where it
  // fills PackValues and false means too short.
  bool (*decode)(const uint8_t*, size_t, PackValues*);
};

// option selects the maker's line on the unit, and addressOffset is added to the device number to
// form the Modbus address.
struct Maker {
  uint8_t type;
  uint8_t option;
  uint8_t addressOffset;
  PackRequest discover;
};
// Indexed directly by pack type in ModBusStateMachine and IdentifyBatteryPack, so each maker must
// sit at the index equal to its type; entry 0 is a blank.
const Maker kMakers[] = {
    {0, 0, 0, {0, 0, 0, nullptr}},
    {kPackNarada,
     kMbiLineNarada,
     kNaradaAddressOffset,
     {kModbusReadInput, kNaradaFirstRegister, kNaradaDiscoverRegisters, nullptr}},
    {kPackDelta,
     kMbiLineDelta,
     0,
     {kModbusReadHolding, kDeltaInfoFirst, kDeltaDiscoverCount, nullptr}},
};

// Each state: what it does and where it goes.
enum class StepKind { kSend, kWait, kFetch };
struct Step {
  uint8_t state;
  StepKind kind;
  PackRequest request;  // send: the request; fetch: its function and decode
  uint8_t next;         // on success (a failure goes to 1)
};
// States are looked up by number, not by index. Each read is send, then one wait pass, then fetch;
// Narada reads its registers and then its server id, and after the last fetch returns to 1.
const Step kNaradaSteps[] = {
    {1, StepKind::kSend, {kModbusReadInput, kNaradaFirstRegister, kNaradaRegisters, nullptr}, 3},
    {2, StepKind::kSend, {kModbusReadInput, kNaradaFirstRegister, kNaradaRegisters, nullptr}, 3},
    {3, StepKind::kWait, {}, 4},
    {4, StepKind::kFetch, {kModbusReadInput, 0, 0, NaradaDecode04}, 5},
    {5, StepKind::kSend, {kModbusReportServerId, 0, 0, nullptr}, 7},
    {6, StepKind::kSend, {kModbusReportServerId, 0, 0, nullptr}, 7},
    {7, StepKind::kWait, {}, 8},
    {8, StepKind::kFetch, {kModbusReportServerId, 0, 0, NaradaDecode11}, 1},
};
// Delta reads the info block, then blocks A, B and D, each as send, wait and fetch; the D block
// uses states 19 and 20, and its fetch returns to 1.
const Step kDeltaSteps[] = {
    {1, StepKind::kSend, {kModbusReadHolding, kDeltaInfoFirst, kDeltaInfoCount, nullptr}, 3},
    {2, StepKind::kSend, {kModbusReadHolding, kDeltaInfoFirst, kDeltaInfoCount, nullptr}, 3},
    {3, StepKind::kWait, {}, 4},
    {4, StepKind::kFetch, {kModbusReadHolding, 0, 0, DeltaDecode03}, 5},
    {5, StepKind::kSend, {kModbusReadInput, kDeltaBlockAFirst, kDeltaBlockACount, nullptr}, 7},
    {6, StepKind::kSend, {kModbusReadInput, kDeltaBlockAFirst, kDeltaBlockACount, nullptr}, 7},
    {7, StepKind::kWait, {}, 8},
    {8, StepKind::kFetch, {kModbusReadInput, 0, 0, DeltaDecodeA}, 9},
    {9, StepKind::kSend, {kModbusReadInput, kDeltaBlockBFirst, kDeltaBlockBCount, nullptr}, 11},
    {10, StepKind::kSend, {kModbusReadInput, kDeltaBlockBFirst, kDeltaBlockBCount, nullptr}, 11},
    {11, StepKind::kWait, {}, 12},
    {12, StepKind::kFetch, {kModbusReadInput, 0, 0, DeltaDecodeB}, 13},
    {13, StepKind::kSend, {kModbusReadInput, kDeltaBlockDFirst, kDeltaBlockDCount, nullptr}, 19},
    {14, StepKind::kSend, {kModbusReadInput, kDeltaBlockDFirst, kDeltaBlockDCount, nullptr}, 19},
    {19, StepKind::kWait, {}, 20},
    {20, StepKind::kFetch, {kModbusReadInput, 0, 0, DeltaDecodeD}, 1},
};

// One step of an identified pack's cycle. True when the cycle ended (done or failed),
// so that the next identified pack takes the following passes.
bool ModBusStateMachine(const Mbi& mbi, uint8_t d, ZulRaDeviceTableDefinations* device) {
  // Types other than the two makers end the cycle at once, so an unidentified device never holds
  // the bus.
  const uint8_t type = device->ucZulRaMbiDeviceType;
  if (type != kPackNarada && type != kPackDelta) return true;
  const Maker& maker = kMakers[type];
  if (device->ucZulRaMbiDeviceVstringsCreated == 0 || PackStringOf(mbi.slot, d) == nullptr) {
    // The pack's virtual string and cells, once; a pack found again keeps its own.
    if (CreatePackString(mbi.slot, d, static_cast<PackMaker>(type), kMaxPackCells) == kNoRow) {
      return true;
    }
    device->ucZulRaMbiDeviceVstringsCreated = 1;
    device->usZulRaDeviceVirtualStringEntityID = static_cast<int16_t>(PackEntityId(mbi.slot, d));
  }
  const Step* steps = type == kPackNarada ? kNaradaSteps : kDeltaSteps;
  const size_t count = type == kPackNarada ? sizeof kNaradaSteps / sizeof kNaradaSteps[0]
                                           : sizeof kDeltaSteps / sizeof kDeltaSteps[0];
  const Step* step = nullptr;
  for (size_t i = 0; i < count; ++i) {
    // Linear search; a state not in the table resets the cycle to 1 below.
    if (steps[i].state == device->ucZulRaMbiDeviceState) step = &steps[i];
  }
  if (step == nullptr) {
    device->ucZulRaMbiDeviceState = 1;
    return true;
  }
  const uint8_t address = static_cast<uint8_t>(d + maker.addressOffset);
  switch (step->kind) {
    // A wait only moves on, leaving one step interval between the send and the fetch.
    case StepKind::kWait: device->ucZulRaMbiDeviceState = step->next; return false;
    case StepKind::kSend: {
      const bool taken =
          SendModBusRequest(mbi, address, step->request.function, step->request.first,
                            step->request.count, maker.option, false);
      // A refused send restarts the cycle and ends this pack's turn, so the next pack is polled.
      device->ucZulRaMbiDeviceState = taken ? step->next : 1;
      return !taken;
    }
    case StepKind::kFetch: {
      Message* m = GetModBusResponse(mbi, maker.option, false);
      // A fetch that failed on the P-Bus was counted against the unit only, not the pack.
      if (m == nullptr) {
        device->ucZulRaMbiDeviceState = 1;
        return true;
      }
      int32_t why = CheckModBusResponseForErrors(m->rxBuffer, m->actualRxLength,
                                                 step->request.function, address, false);
      PackValues values;
      // Zeroed first, so any field a decoder leaves untouched is applied as 0.
      std::memset(&values, 0, sizeof values);
      // A decoder that finds the answer too short counts as a short answer, so the pack's error
      // run grows as for any bad answer.
      if (why == kMbiAnswerOk && !step->request.decode(m->rxBuffer, m->actualRxLength, &values)) {
        why = kMbiShortAnswer;
      }
      HandleDeviceComStatus(mbi, d, device, why == kMbiAnswerOk, why);
      if (why != kMbiAnswerOk) {
        device->ucZulRaMbiDeviceState = 1;
        return true;
      }
      ApplyPackValues(mbi.slot, d, values);
      device->ucZulRaMbiDeviceState = step->next;
      // True only after a maker's last fetch, whose next state is 1.
      return step->next == 1;
    }
  }
  return true;
}

// One step of identifying the device at the discovery address as `kind`. 1 when it
// answered as that maker's pack.
int IdentifyStateMachine(const Mbi& mbi, uint8_t d, ZulRaDeviceTableDefinations* device,
                         const Maker& maker) {
  // Discovery states: 1 or any unknown value sends the maker's discover request, 2 waits one pass,
  // 3 fetches and checks the answer under the discovery address rules.
  const uint8_t address = static_cast<uint8_t>(d + maker.addressOffset);
  bool failed = false;
  switch (device->ucZulRaMbiDeviceDiscoveryState) {
    case 2: device->ucZulRaMbiDeviceDiscoveryState = 3; return 0;
    case 3: {
      // Set back to 1 before the fetch, so any outcome restarts with a new send.
      device->ucZulRaMbiDeviceDiscoveryState = 1;
      Message* m = GetModBusResponse(mbi, maker.option, false);
      if (m != nullptr &&
          CheckModBusResponseForErrors(m->rxBuffer, m->actualRxLength, maker.discover.function,
                                       address, true) == kMbiAnswerOk) {
        device->ucZulRaMbiDeviceDiscoveryRetries = 0;
        return 1;
      }
      failed = true;
      break;
    }
    default:
      if (SendModBusRequest(mbi, address, maker.discover.function, maker.discover.first,
                            maker.discover.count, maker.option, false)) {
        device->ucZulRaMbiDeviceDiscoveryState = 2;
        return 0;
      }
      device->ucZulRaMbiDeviceDiscoveryState = 1;
      failed = true;
      break;
  }
  // Failed sends and fetches share one retry count; after kMbiDiscoveryAttempts of them the search
  // moves on to the next address and the count starts again.
  if (failed && ++device->ucZulRaMbiDeviceDiscoveryRetries >= kMbiDiscoveryAttempts) {
    device->ucZulRaMbiDeviceDiscoveryRetries = 0;
    AdvanceModBusDiscoveryAddress(mbi.slot, mbi.unit, d);
  }
  return 0;
}

void IdentifyBatteryPack(const Mbi& mbi, uint8_t d, ZulRaDeviceTableDefinations* device) {
  ZulRaUnitTableDefinations* unit = mbi.unit;
  // The flag is raised by AdvanceModBusDiscoveryAddress when the discovery address wraps, so each
  // sweep over the addresses tries one maker and the next sweep the other.
  if (unit->ucZulRaUnitDeviceDiscoveryAddressFlag == 1) {
    unit->ucZulRaUnitDeviceDiscoveryAddressFlag = 0;
    unit->ucZulRaUnitDeviceDiscoveryType = NextDeviceType(unit->ucZulRaUnitDeviceDiscoveryType);
    device->ucZulRaMbiDeviceDiscoveryState = 1;
    device->ucZulRaMbiDeviceDiscoveryRetries = 0;
  }
  const uint8_t kind = unit->ucZulRaUnitDeviceDiscoveryType;
  // A type that is neither maker, such as 0 before the first sweep, moves the address on so that a
  // wrap raises the flag and picks a maker.
  if (kind != kPackNarada && kind != kPackDelta) {
    AdvanceModBusDiscoveryAddress(mbi.slot, unit, d);
    return;
  }
  if (IdentifyStateMachine(mbi, d, device, kMakers[kind]) != 1) return;
  device->ucZulRaMbiDeviceType = kind;
  device->ucZulRaMbiDeviceState = 1;
  device->usZulRaMbiDeviceSequentialErrors = 0;
  std::printf("MbiPoll() MBI %d device %d identified, %s\n\r", mbi.slot, d, PackMakerName(kind));
  LogEventf("System,MBI %d device %d identified as a %s pack", mbi.slot, d, PackMakerName(kind));
  // A pack that comes back as another maker's keeps its virtual string under a new name.
  ZulBatVirtualStringDefinations* v = PackStringOf(mbi.slot, d);
  // Only a type change renames: name and manufacturer follow the maker, and the update count tells
  // readers to reload the string.
  if (v != nullptr && v->ucZulBatVirtualStringBatteryPackType != kind) {
    v->ucZulBatVirtualStringBatteryPackType = kind;
    std::snprintf(reinterpret_cast<char*>(v->ucZulBatVirtualStringName),
                  sizeof v->ucZulBatVirtualStringName, "%s Battery Pack %d", PackMakerName(kind),
                  d);
    std::snprintf(v->cZulBatVirtualStringBatteryManuf, sizeof v->cZulBatVirtualStringBatteryManuf,
                  "%s", PackMakerName(kind));
    ++v->usZulBatVirtualStringUpdateRequired;
  }
  AdvanceModBusDiscoveryAddress(mbi.slot, unit, d);
}

// Takes the address of the array pointer so attachment is checked at the time of the call; a
// detached array or a row beyond rows gives no bits.
uint8_t DiscreteAlarmBits(DiscreteProperties* const* array, uint16_t row, uint16_t rows) {
  if (!SegmentAttached(*array) || row >= rows) return 0;
  return static_cast<uint8_t>(GetDiscreteAlarmStatus(&(*array)[row], 0));
}

// The MBI's summary: its own communication, its entity's alarms and its packs'.
void UnitSummary(const Mbi& mbi) {
  // The fault bit, the entity's communication and composite alarm bits, and the OR of the
  // identified packs' summaries.
  uint8_t summary = mbi.status->zulEntityComStatus == kComFault ? kSummaryComFault : 0;
  summary = static_cast<uint8_t>(
      summary | DiscreteAlarmBits(&ptrZulEntityComStatusDP, mbi.entityRow, kMaxEntities));
  summary = static_cast<uint8_t>(
      summary | DiscreteAlarmBits(&ptrZulEntityCompositeStatusDP, mbi.entityRow, kMaxEntities));
  mbi.unit->ucZulRaSummaryAlarmStatus =
      static_cast<uint8_t>(summary | RollupDeviceStatus(mbi.slot));
}

// While the unit does not communicate its packs report nothing they have not said.
void HandleMbiData(const Mbi& mbi) {
  // Runs each not-communicating pass, so every identified pack stays faulted and without readings
  // until the unit answers again.
  if (mbi.status->zulEntityComStatus == kComNormal) return;
  for (uint8_t d = 1; d <= kMbiDevices; ++d) {
    ZulRaDeviceTableDefinations* device = DeviceOf(mbi, d);
    if (device == nullptr || device->ucZulRaMbiDeviceType == kPackUnknown) continue;
    device->usZulRaMbiDeviceComStatus = kComFault;
    ZulBatVirtualStringDefinations* v = PackStringOf(mbi.slot, d);
    if (v != nullptr) v->usZulBatVirtualStringSensorComStatus = kComFault;
    MarkPackNoValue(mbi.slot, d);
  }
}

// Present needs both an entity row and a remote unit; MbiPoll checks this apart from FindMbi,
// whose row may also fail its own bound.
bool MbiPresent(uint8_t slot) {
  const uint16_t entity = PbusEntityIndex(kPbusMbi, slot);
  return FindIndexedRow(ptrEntPhysicalTableIndex, entity) != kNoRow &&
         RemoteUnitOf(entity) != nullptr;
}

void DiscoverMbi(uint8_t slot) {
  const CommonVolatileMemory* common = Common();
  // Discovery switched off for all remote units.
  if (common != nullptr && common->skipRemDiscovery == 1) return;
  if (!probeEveryPass && Random31() < kProbeOddsLimit) return;
  // A failed probe or a failed creation gives up until a later pass draws again.
  Message* m = link->probe(kPbusPort, slot, kPbusMbi, kMbiProbe, 0, false, true);
  if (m->error != kPbusOk) return;
  const uint16_t entity = PbusEntityIndex(kPbusMbi, slot);
  const uint16_t row = CreateMBI(entity);
  if (row == kNoRow) return;
  std::printf("MbiPoll() MBI %d found\n\r", slot);
  LogEventf("System,P-Bus MBI %d found", slot);
  // A unit found switches virtual strings to split mode and flags the agent for an update, unless
  // split mode is already set.
  if (SegmentAttached(ptrZulBatAgentObjects) &&
      ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings != virtualStringsSplit) {
    ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsSplit;
    ++ptrZulBatAgentObjects->usZulBatUpdateRequired;
  }
}

}  // namespace

// Alternates the two makers; any other value, such as 0, starts with Narada.
uint8_t NextDeviceType(uint8_t type) { return type == kPackNarada ? kPackDelta : kPackNarada; }

// Steps from address to the next identified pack, wrapping from kMbiDevices to 1, and each wrap
// switches discovery back on. An address out of range starts at 1 and checks 1 itself first.
// Unidentified devices passed over get the fault bit in their summary. With only pack 1
// identified, starting from 3 the walk passes 4 and on, wraps, and returns 1 with discovery on;
// with none it returns kAdvanceNone.
uint8_t AdvanceModBusAddress(uint8_t slot, ZulRaUnitTableDefinations* unit, uint8_t address) {
  Mbi mbi;
  FindMbi(slot, &mbi);
  uint8_t a = address;
  bool checkFirst = false;
  if (a < 1 || a > kMbiDevices) {
    a = 1;
    unit->ucZulRaUnitDeviceDiscovery = 1;
    checkFirst = true;
  }
  for (int n = 0; n < kMbiDevices; ++n) {
    if (!checkFirst || n > 0) {
      if (++a > kMbiDevices) {
        a = 1;
        unit->ucZulRaUnitDeviceDiscovery = 1;
      }
    }
    ZulRaDeviceTableDefinations* device = DeviceOf(mbi, a);
    if (device == nullptr) continue;
    if (device->ucZulRaMbiDeviceType != kPackUnknown) {
      unit->ucZulRaUnitDeviceAddress = a;
      return a;
    }
    device->ucZulRaMBIDeviceSummaryAlarmStatus =
        static_cast<uint8_t>(device->ucZulRaMBIDeviceSummaryAlarmStatus | kSummaryComFault);
  }
  return kAdvanceNone;
}

// Steps to the next unidentified device and resets its discovery state. Stepping past kMbiDevices,
// or wrapping from 255 to 0, sets the address to 1, raises the maker-switch flag and turns
// discovery off until AdvanceModBusAddress wraps again. The stored address moves on at each step,
// so the search resumes where it stopped.
uint8_t AdvanceModBusDiscoveryAddress(uint8_t slot, ZulRaUnitTableDefinations* unit,
                                      uint8_t address) {
  Mbi mbi;
  FindMbi(slot, &mbi);
  uint8_t a = address;
  for (int n = 0; n < kMbiDevices; ++n) {
    if (++a > kMbiDevices || a < 1) {
      unit->ucZulRaUnitDeviceDiscoveryAddress = 1;
      unit->ucZulRaUnitDeviceDiscoveryAddressFlag = 1;
      unit->ucZulRaUnitDeviceDiscovery = 0;
      return 1;
    }
    unit->ucZulRaUnitDeviceDiscoveryAddress = a;
    ZulRaDeviceTableDefinations* device = DeviceOf(mbi, a);
    if (device != nullptr && device->ucZulRaMbiDeviceType == kPackUnknown) {
      device->ucZulRaMbiDeviceDiscoveryState = 1;
      return a;
    }
  }
  return unit->ucZulRaUnitDeviceDiscoveryAddress;
}

// The OR of the summaries of the identified packs; 0 when the unit cannot be found.
uint8_t RollupDeviceStatus(uint8_t slot) {
  Mbi mbi;
  if (!FindMbi(slot, &mbi)) return 0;
  uint8_t summary = 0;
  for (uint8_t d = 1; d <= kMbiDevices; ++d) {
    const ZulRaDeviceTableDefinations* device = DeviceOf(mbi, d);
    if (device != nullptr && device->ucZulRaMbiDeviceType != kPackUnknown) {
      summary = static_cast<uint8_t>(summary | device->ucZulRaMBIDeviceSummaryAlarmStatus);
    }
  }
  return summary;
}

// Null restores the real link.
void SetMbiLinkForTest(const MbiLink* test) { link = test != nullptr ? test : &kRealLink; }
void SetMbiProbeEveryPass(bool every) { probeEveryPass = every; }
// Random state, probe mode and link are left as they are.
void ResetMbiPolling() {
  passes = 0;
  std::memset(mbiFailed, 0, sizeof mbiFailed);
  std::memset(deviceFailed, 0, sizeof deviceFailed);
  std::memset(deviceAnswerMs, 0, sizeof deviceAnswerMs);
  std::memset(deviceCleared, 0, sizeof deviceCleared);
  std::memset(deviceEvents, 0, sizeof deviceEvents);
  std::memset(mbiEvents, 0, sizeof mbiEvents);
}
uint32_t MbiPasses() { return passes; }

int MbiPoll(uint8_t slot) {
  if (slot < 1 || slot > kMbiSlots) return 0;
  const CommonVolatileMemory* common = Common();
  if (common != nullptr && common->exitAllLoops != 0) return 0;
  Mbi mbi;
  const bool known = FindMbi(slot, &mbi);
  if (mbi.unit != nullptr) {
    const uint32_t now = get_ms();
    // Unsigned subtraction keeps the test right across a clock wrap; the stamp is taken before
    // discovery, so probes of an absent unit are paced too.
    if (now - mbi.unit->uiZulRaUnitPollTimeMs < kMbiStepIntervalMs) {
      platform::SleepMs(kEarlyWaitMs);
      return 0;
    }
    mbi.unit->uiZulRaUnitPollTimeMs = now;
  }
  if (!known || !MbiPresent(slot)) {
    DiscoverMbi(slot);
    return 0;
  }
  ++passes;
  ZulRaUnitTableDefinations* unit = mbi.unit;

  // Identification of the device at the discovery address.
  if (unit->ucZulRaUnitDeviceDiscoveryAddress < 1 ||
      unit->ucZulRaUnitDeviceDiscoveryAddress > kMbiDevices) {
    unit->ucZulRaUnitDeviceDiscoveryAddress = 1;
  }
  ZulRaDeviceTableDefinations* candidate = DeviceOf(mbi, unit->ucZulRaUnitDeviceDiscoveryAddress);
  // A discovery address already pointing at an identified pack is moved on first, so
  // identification never probes a known pack.
  if (candidate != nullptr && unit->ucZulRaUnitDeviceDiscovery == 1 &&
      candidate->ucZulRaMbiDeviceType != kPackUnknown) {
    AdvanceModBusDiscoveryAddress(slot, unit, unit->ucZulRaUnitDeviceDiscoveryAddress);
    candidate = DeviceOf(mbi, unit->ucZulRaUnitDeviceDiscoveryAddress);
  }
  // Identifying and the pack cycle never run in the same pass: while discovery is on with an
  // unidentified candidate, no pack cycle step runs.
  if (candidate != nullptr && unit->ucZulRaUnitDeviceDiscovery == 1 &&
      candidate->ucZulRaMbiDeviceType == kPackUnknown &&
      mbi.status->zulEntityComStatus == kComNormal) {
    IdentifyBatteryPack(mbi, unit->ucZulRaUnitDeviceDiscoveryAddress, candidate);
  } else if (mbi.status->zulEntityComStatus != kComNormal) {
    // The clear exchange doubles as the check of whether the unit answers again; its result is
    // counted like any other exchange.
    Message* m = ClearModBusResponse(mbi, kMbiLineNarada, false);
    HandleMbiComStatus(mbi, m->error);
    passes = 0;
    HandleMbiData(mbi);
  } else {
    uint8_t address = unit->ucZulRaUnitDeviceAddress;
    ZulRaDeviceTableDefinations* device = DeviceOf(mbi, address);
    // The stored pack address may have been lost or reset to unknown by rediscovery; the walk
    // finds the next identified pack, or none.
    if (device == nullptr || device->ucZulRaMbiDeviceType == kPackUnknown) {
      address = AdvanceModBusAddress(slot, unit, address);
      device = address == kAdvanceNone ? nullptr : DeviceOf(mbi, address);
    }
    if (device != nullptr) {
      const bool cycleEnded = ModBusStateMachine(mbi, address, device);
      const uint16_t row = RemoteDeviceRowOf(mbi.entity, address);
      // The pack's summary is rebuilt each turn from its communication alarm bits plus the fault
      // bit, and replaces the old value.
      uint8_t summary = DiscreteAlarmBits(&ptrZulRaMbiDeviceComStatusDP, row, kMaxModbusDevices);
      if (device->usZulRaMbiDeviceComStatus == kComFault) summary |= kSummaryComFault;
      device->ucZulRaMBIDeviceSummaryAlarmStatus = summary;
      // Moving on only when the cycle ended keeps one pack on the bus through its whole cycle.
      if (cycleEnded) AdvanceModBusAddress(slot, unit, address);
    }
  }
  UnitSummary(mbi);
  return 0;
}
