/*
 * Provides two checks for stored records. One is a check code, kept in a record's last four bytes,
 * that makes the record's bytes sum to zero. The other is a CRC-32 that can be carried across
 * calls.
 */
#include "common/datafile/check_code.h"

#include <cstdio>

#include "common/log/console_debug.h"
#include "common/log/handle_error.h"

namespace {

constexpr uint32_t kCodeBytes = 4;

uint32_t ByteSum(const uint8_t* bytes, uint32_t count) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

void DumpRecord(const uint8_t* bytes, uint32_t length) {
  if (!StartTelnetDebug()) return;
  for (uint32_t i = 0; i < length; ++i) {
    std::printf("%02X%s", bytes[i], (i % 16 == 15 || i + 1 == length) ? "\n\r" : " ");
  }
  StopTelnetDebug();
}

}  // namespace

int32_t ComputeCheckCode(const void* record, uint32_t length) {
  if (record == nullptr || length <= kCodeBytes) return 0;
  const uint32_t sum = ByteSum(static_cast<const uint8_t*>(record), length - kCodeBytes);
  // For example, record bytes 1, 2, 3 before the four code bytes sum to 6, so the code is -6 and 6
  // + (0u - 6) wraps to 0.
  return static_cast<int32_t>(0u - sum);
}

int32_t AddCheckCode(void* record, uint32_t length) {
  if (record == nullptr || length <= kCodeBytes) return 0;
  const int32_t code = ComputeCheckCode(record, length);
  uint8_t* tail = static_cast<uint8_t*>(record) + length - kCodeBytes;
  const uint32_t word = static_cast<uint32_t>(code);
  // The code is stored low byte first, whatever the host's byte order.
  for (uint32_t i = 0; i < kCodeBytes; ++i) tail[i] = static_cast<uint8_t>(word >> (8 * i));
  return code;
}

int VerifyCheckCode(const void* record, uint32_t length, int32_t code) {
  if (record != nullptr && length > kCodeBytes) {
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    // A null or too-short record always fails; any failure is dumped in hex, 16 bytes a line, when
    // telnet debugging can start.
    if (ByteSum(bytes, length - kCodeBytes) + static_cast<uint32_t>(code) == 0) return 0;
  }
  HandleError(-1, "Check Code Verify", " ", "VerifyCheckCode()");
  if (record != nullptr) DumpRecord(static_cast<const uint8_t*>(record), length);
  return -1;
}

uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The inversions at entry and exit let a result be passed back as crc to continue over more
  // data.
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
