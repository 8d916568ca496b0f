/*
 * Tests the offset checks against ordinary memory. The fixture points the volatile-record global
 * at a local record filled with 0xA5, so an accepted read returns that pattern. A refused read
 * leaves the caller's canary unchanged, and the captured console output shows which refusal
 * happened. The table-driven cases cover in-bounds, end-of-table, negative, misaligned, zero,
 * unattached and unknown-key offsets. Separate tests check SharedText's byte bound and
 * SharedRecord's bound and alignment on a plain array.
 */
#include "common/db/shared_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/records/common_records.h"
#include "common/db/shared_memory.h"

namespace {

// The number of bytes GetRefBytes gives for rk_comVol, taken from the catalogue entry's size.
constexpr int32_t kTableBytes = static_cast<int32_t>(sizeof(CommonVolatileMemory));
// Any value unlike the 0xA5 fill works, so an untouched output can be told apart from a read.
constexpr uint32_t kCanary = 0xC0FFEE11;

// The volatile record (reference key rk_comVol) in ordinary memory, every byte set,
// so a read that happens shows up in the answer and one that does not leaves the
// caller's canary.
class SharedValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real global is saved and restored in TearDown, so a case that nulls or fails the pointer
    // does not leak into later tests.
    previous_ = ptrCommonVolatileMemory;
    // Every byte is set so that a read of either width yields a known value: 0xA5A5 or 0xA5A5A5A5.
    std::memset(static_cast<void*>(&record_), 0xA5, sizeof(record_));
    ptrCommonVolatileMemory = &record_;
  }
  void TearDown() override { ptrCommonVolatileMemory = previous_; }

  // Reads a value of `width` bytes (2 or 4); the printed lines go to *printed.
  int Read(refKey key, int32_t offset, uint32_t width, uint32_t* value, std::string* printed) {
    testing::internal::CaptureStdout();
    int status;
    if (width == 2) {
      // A 2-byte read goes through a uint16_t seeded with the canary's low half. On refusal,
      // *value ends up as kCanary & 0xFFFF.
      uint16_t word = static_cast<uint16_t>(*value);
      status = ReadSharedValue(key, offset, &word);
      *value = word;
    } else {
      status = ReadSharedValue(key, offset, value);
    }
    *printed = testing::internal::GetCapturedStdout();
    return status;
  }

  CommonVolatileMemory record_;
  CommonVolatileMemory* previous_ = nullptr;
};

enum class Table { kAttached, kAbsent, kFailed };

struct ValueCase {
  const char* name;
  refKey key;
  int32_t offset;
  uint32_t width;
  Table table;
  const char* refusal;  // the console line of a refusal, null when the value is read
};

// Each edge follows SharedSpan's arithmetic. At kTableBytes - 2 with width 2, 2 > 2 is false, so
// the value is read. At kTableBytes, 2 > 0 refuses it. Offset 65 is odd for a 2-byte value, and 66
// % 4 = 2 for a 4-byte one. Offset 0 and an unattached or failed table fail the pointer check
// instead. rk_remMbi has no row in kRefTables, so GetRef calls it unknown.
const ValueCase kValueCases[] = {
    {"InBoundsAligned16", rk_comVol, 64, 2, Table::kAttached, nullptr},
    {"InBoundsAligned32", rk_comVol, 64, 4, Table::kAttached, nullptr},
    {"LastValidByte16", rk_comVol, kTableBytes - 2, 2, Table::kAttached, nullptr},
    {"LastValidByte32", rk_comVol, kTableBytes - 4, 4, Table::kAttached, nullptr},
    {"OnePastTheEnd16", rk_comVol, kTableBytes, 2, Table::kAttached, "ERROR - offset Failed!"},
    {"OnePastTheEnd32", rk_comVol, kTableBytes, 4, Table::kAttached, "ERROR - offset Failed!"},
    {"FarPastTheEnd", rk_comVol, 0x7FFFFFFE, 2, Table::kAttached, "ERROR - offset Failed!"},
    {"NegativeOffset", rk_comVol, -2, 2, Table::kAttached, "ERROR - offset Failed!"},
    {"Misaligned16", rk_comVol, 65, 2, Table::kAttached, "ERROR - offset Failed!"},
    {"Misaligned32", rk_comVol, 66, 4, Table::kAttached, "ERROR - offset Failed!"},
    {"OffsetZeroIsNoReference", rk_comVol, 0, 2, Table::kAttached, "ERROR - pointer Failed!"},
    {"UnattachedTable", rk_comVol, 64, 2, Table::kAbsent, "ERROR - pointer Failed!"},
    {"FailedTable", rk_comVol, 64, 2, Table::kFailed, "ERROR - pointer Failed!"},
    {"NoKey", rk_none, 64, 2, Table::kAttached, "GetSharedMemoryPointer() ERROR - eRef = 0"},
    {"KeyWithoutTable", rk_remMbi, 64, 2, Table::kAttached,
     "GetRef() ERROR - Unknown reference key 25"},
};

class SharedValueCases : public SharedValueTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SharedValueCases, ReadsOnlyAWholeAlignedValueInsideItsTable) {
  const ValueCase& c = GetParam();
  // These swap the global only after SetUp. TearDown still restores the saved pointer.
  if (c.table == Table::kAbsent) ptrCommonVolatileMemory = nullptr;
  if (c.table == Table::kFailed)
    ptrCommonVolatileMemory = static_cast<CommonVolatileMemory*>(kSegmentFailed);
  uint32_t value = kCanary;
  std::string printed;
  const int status = Read(c.key, c.offset, c.width, &value, &printed);
  if (c.refusal == nullptr) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(value, c.width == 2 ? 0xA5A5u : 0xA5A5A5A5u);
    EXPECT_EQ(printed, "");
  } else {
    EXPECT_EQ(status, -1);
    // Checking the canary proves no byte was copied, not just that -1 was returned.
    EXPECT_EQ(value, c.width == 2 ? (kCanary & 0xFFFF) : kCanary)
        << "a refused value is never read";
    // Other console lines may also appear, so the test only looks for the expected refusal text.
    EXPECT_NE(printed.find(c.refusal), std::string::npos) << printed;
  }
}

// Each case's name becomes its test name, so names must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Offsets, SharedValueCases, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& tested) {
                           return std::string(tested.param.name);
                         });

TEST_F(SharedValueTest, TextMustFitInsideItsTable) {
  std::string printed;
  testing::internal::CaptureStdout();
  // Alignment is 1 for text, so only the end matters: 32 bytes that end exactly at the table's end
  // are accepted.
  EXPECT_EQ(SharedText(rk_comVol, kTableBytes - 32, 32),
            reinterpret_cast<const char*>(&record_) + kTableBytes - 32);
  // One byte further, the last byte falls outside the table and the text is refused.
  EXPECT_EQ(SharedText(rk_comVol, kTableBytes - 31, 32), nullptr);
  printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("ERROR - offset Failed!"), std::string::npos) << printed;
}

// A record inside a segment of its own records, as a property-table row reaches it.
struct Record {
  uint32_t word;
  uint16_t half;
  uint16_t spare;
};

TEST(SharedRecordTest, OnlyWholeAlignedRecordsInsideTheSegment) {
  // The alignas(8) keeps the array base aligned, so only the offset decides alignment. The array
  // holds four 8-byte records, 32 bytes in all.
  alignas(8) uint8_t segment[4 * sizeof(Record)] = {};
  const uint32_t bytes = sizeof(segment);
  EXPECT_EQ(SharedRecord<Record>(segment, bytes, 0), static_cast<void*>(segment));
  EXPECT_EQ(SharedRecord<Record>(segment, bytes, 3 * sizeof(Record)),
            static_cast<void*>(segment + 3 * sizeof(Record)));
  // The record would start at 28 and end at 36, past the 32 bytes, so it is refused.
  EXPECT_EQ(SharedRecord<Record>(segment, bytes, 3 * sizeof(Record) + 4), nullptr)
      << "runs over the end";
  // Offset 2 is not a multiple of alignof(Record), which is 4 because of the uint32_t member.
  EXPECT_EQ(SharedRecord<Record>(segment, bytes, 2), nullptr) << "misaligned";
  EXPECT_EQ(SharedRecord<Record>(segment, bytes, -static_cast<int64_t>(sizeof(Record))), nullptr);
  EXPECT_EQ(SharedRecord<Record>(nullptr, bytes, 0), nullptr);
  EXPECT_EQ(SharedRecord<Record>(kSegmentFailed, bytes, 0), nullptr);
}

}  // namespace
