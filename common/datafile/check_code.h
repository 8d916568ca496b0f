// Check code of every data-file record (file header, segment descriptor, object
// header): the negated 32-bit sum of the record's bytes, the last four bytes (where
// the code itself is kept) excluded. A record verifies when sum + code == 0.
#pragma once

#include <cstddef>
#include <cstdint>

// Computes the code of the `length`-byte record at `record`, stores it little-endian
// in the record's last four bytes and returns it. Records shorter than 5 bytes get 0.
int32_t AddCheckCode(void* record, uint32_t length);

// The code the record should carry, without storing it.
int32_t ComputeCheckCode(const void* record, uint32_t length);

// 0 when `code` is the record's check code; -1 otherwise (a length below 5, the
// length 0 included, always fails). A failure is reported as "Check Code Verify".
int VerifyCheckCode(const void* record, uint32_t length, int32_t code);

// CRC-32 (the reflected 0xEDB88320 polynomial of zlib and Ethernet), continued from
// `crc` (0 to start): the check over the object payloads of a file.
uint32_t Crc32(uint32_t crc, const void* data, size_t length);
