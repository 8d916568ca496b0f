// The framing of a data file: the 160-byte file header with its six segment
// descriptors and the 60-byte object header before every record. Headers are coded
// field by field in little-endian order, so the bytes are the same on every build.
// The record payloads are the records' own byte images (see data_file_records.h).
#pragma once

#include <cstdint>

#include "common/datafile/byte_stream.h"
#include "common/records/data_file_records.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "record payloads are stored as their in-memory image: little-endian only");

// Header of length 160, version 1, spare 0xAAAAAAAA, six descriptors of length 24,
// version 1, no objects, each with its check code, and the header's code.
void InitFileHeader(DataFileHeader* header);
// A used segment descriptor with its check code.
SegmentSpec MakeSegment(uint32_t version, uint32_t type, uint16_t segmentObjects,
                        uint16_t analogObjects, uint16_t discreteObjects);
// Computes the descriptors' codes, then the header's code over them.
void SealFileHeader(DataFileHeader* header);

// Segment n (0..5) of a header.
SegmentSpec* SegmentAt(DataFileHeader* header, int n);
const SegmentSpec* SegmentAt(const DataFileHeader* header, int n);
inline bool SegmentInUse(const SegmentSpec& segment) { return segment.length != 0; }

void EncodeFileHeader(const DataFileHeader& header, uint8_t (&bytes)[kDataFileHeaderBytes]);
void DecodeFileHeader(const uint8_t (&bytes)[kDataFileHeaderBytes], DataFileHeader* header);
void EncodeObjectHeader(const ObjectHeader& header, uint8_t (&bytes)[kObjectHeaderBytes]);
void DecodeObjectHeader(const uint8_t (&bytes)[kObjectHeaderBytes], ObjectHeader* header);

// 0 when every descriptor in use (length not 0) carries its code and the header its
// own; -1 otherwise. Only the codes matter: the spare word is not looked at.
int VerifyFileHeader(const uint8_t (&bytes)[kDataFileHeaderBytes]);

// An object header for `objectLength` payload bytes, name cut to 31 characters and
// NUL-padded, with its check code.
ObjectHeader MakeObjectHeader(uint32_t objectType, uint32_t objectVersion,
                              uint32_t objectLength, uint32_t objectId, const char* name);

// The check over the object payloads, kept in the sixth descriptor, which readers
// that do not know it pass over (only its code is verified): version 1, type
// it_payloadCheck, segmentObjects the number of objects after the header, and the
// CRC-32 of their payloads in order, low half in analogObjects, high half in
// discreteObjects. A file without it (older writers) carries descriptor six unused.
constexpr int kPayloadCheckSegment = 5;
SegmentSpec MakePayloadCheck(uint16_t objects, uint32_t crc);
// true when the header carries the check; its numbers then go to objects and crc.
bool PayloadCheckOf(const DataFileHeader& header, uint16_t* objects, uint32_t* crc);

// Writes a sealed header, or an object (header and the first objectLength bytes of
// `record`). false when the sink refused the bytes.
bool WriteFileHeader(ByteSink& out, const DataFileHeader& header);
bool WriteObject(ByteSink& out, const ObjectHeader& header, const void* record);

// Reads one object header and verifies its code. 0; 1 at a clean end of the data
// (no byte left); -1 for a short header or a bad code.
int ReadObjectHeader(ByteSource& in, ObjectHeader* header);
