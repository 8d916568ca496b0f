// The sub-agent's dispatcher driven with arbitrary requests: any root, request kind,
// OID (including components beyond 16 bits and over-long OIDs) and SET value (any
// type and length), over a populated database (with two thermal groups) in a private
// IPC namespace, sometimes with one property row's record offset damaged as another
// process might leave it.
// It must never crash or reach outside a record, a GETNEXT answer must lie after its
// request and inside the root, and a GET or SET must answer the very OID it named.
#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "mibagent/agentx/dispatcher.h"
#include "mibagent/agentx/snmp_test_support.h"

namespace {

bool databaseReady = false;

// Components mostly near the tree's own numbers, sometimes anywhere in 32 bits.
uint32_t Component(const uint8_t*& p, const uint8_t* end) {
  if (p >= end) return 0;
  const uint8_t selector = *p++;
  if (selector < 0xF0 || end - p < 4) return selector % 48;
  uint32_t value;
  std::memcpy(&value, p, sizeof(value));
  p += sizeof(value);
  return value;
}

// One property row's record offset overwritten for a single request.
class DamagedRow {
 public:
  DamagedRow() = default;
  // Takes the table, the row and the offset from the input: 7 bytes.
  void Apply(const uint8_t*& p, const uint8_t* end) {
    if (end - p < 7) return;
    IndexColumn* table = (p[0] & 1) != 0 ? ptrDiscretePropertyTable : ptrAnalogPropertyTable;
    if (!SegmentAttached(table) || table->usMaximumNumberOfRows == 0) return;
    // Rows in use, mostly: the free ones are not served at all.
    const uint32_t rows = table->usHighestActiveRow < table->usMaximumNumberOfRows
                              ? table->usHighestActiveRow + 1u
                              : table->usMaximumNumberOfRows;
    const uint16_t row = static_cast<uint16_t>((p[1] | p[2] << 8) % rows);
    row_ = &table->Row(row);
    saved_ = row_->uiTargetMemoryOffset;
    std::memcpy(&row_->uiTargetMemoryOffset, p + 3, sizeof(row_->uiTargetMemoryOffset));
    p += 7;
  }
  ~DamagedRow() {
    if (row_ != nullptr) row_->uiTargetMemoryOffset = saved_;
  }
  DamagedRow(const DamagedRow&) = delete;
  DamagedRow& operator=(const DamagedRow&) = delete;

 private:
  IndexRow* row_ = nullptr;
  uint32_t saved_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The database uses the board's fixed keys: keep it away from any running site.
  if (unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0 && unshare(CLONE_NEWIPC) != 0) {
    std::fprintf(stderr, "snmp_dispatch_fuzz: no private IPC namespace; fuzzing an empty database\n");
    return 0;
  }
  CreateAllSharedMemory();
  databaseReady = FillSnmpTestSite({2, 6, 2}) == 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 2048) return 0;
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const AgentXmibs_t& slot = agentXmibs[*p++ % 3];
  const bool damage = (*p & 0x80) != 0;
  const RequestKind kind = static_cast<RequestKind>(*p++ % 4);
  const uint8_t types[] = {2, 4, 6, 0x40, 0x41, 0x43, 5};
  const uint8_t valueType = types[*p++ % sizeof(types)];
  uint32_t oidLength = *p++ % 140;
  DamagedRow damaged;
  if (damage) damaged.Apply(p, end);

  // The root first (most of the time), then the fuzzed components.
  std::vector<uint32_t> name;
  if (oidLength % 8 != 0) name.assign(slot.cmpid, slot.cmpid + slot.len);
  while (name.size() < oidLength && p < end) name.push_back(Component(p, end));
  const std::vector<uint8_t> bytes(p, end);
  int32_t integer = 0;
  if (!bytes.empty()) std::memcpy(&integer, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
  const RequestValue value{valueType, integer, bytes.data(), static_cast<uint32_t>(bytes.size())};

  const int result = ProcessRequest(slot, kind, name.data(), static_cast<uint32_t>(name.size()), &value);
  if (result == kWalkNotHere) std::abort();
  if (result != kWalkNoError) return 0;
  const uint32_t length = ResponseLength();
  if (length == 0 || length > kMaxRequestComponents) std::abort();
  if (!std::equal(slot.cmpid, slot.cmpid + slot.len, scon.objid)) std::abort();
  if (kind == RequestKind::kGetNext) {
    // Strictly after the request, compared as OIDs.
    const uint32_t common = length < name.size() ? length : static_cast<uint32_t>(name.size());
    uint32_t i = 0;
    while (i < common && scon.objid[i] == name[i]) ++i;
    const bool after = i < common ? scon.objid[i] > name[i] : length > name.size();
    if (!after) std::abort();
  } else {
    if (length != name.size()) std::abort();
    for (uint32_t i = 0; i < length; ++i) {
      if (scon.objid[i] != name[i]) std::abort();
    }
  }
  if (scon.strlen > kValueBufferBytes) std::abort();
  (void)databaseReady;
  return 0;
}
