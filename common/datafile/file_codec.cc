#include "common/datafile/file_codec.h"

#include <cstddef>
#include <cstring>

#include "common/datafile/check_code.h"
#include "common/util/byte_pack.h"

namespace {

void EncodeSegment(const SegmentSpec& s, uint8_t* at) {
  LongToCharsLH(s.length, at + 0);
  LongToCharsLH(s.version, at + 4);
  LongToCharsLH(s.type, at + 8);
  IntegerToCharsLH(s.segmentObjects, at + 12);
  IntegerToCharsLH(s.analogObjects, at + 14);
  IntegerToCharsLH(s.discreteObjects, at + 16);
  IntegerToCharsLH(s.padding, at + 18);
  LongToCharsLH(static_cast<uint32_t>(s.checkCode), at + 20);
}

void DecodeSegment(const uint8_t* at, SegmentSpec* s) {
  s->length = CharsToLongLH(at + 0);
  s->version = CharsToLongLH(at + 4);
  s->type = CharsToLongLH(at + 8);
  s->segmentObjects = CharsToIntLH(at + 12);
  s->analogObjects = CharsToIntLH(at + 14);
  s->discreteObjects = CharsToIntLH(at + 16);
  s->padding = CharsToIntLH(at + 18);
  s->checkCode = static_cast<int32_t>(CharsToLongLH(at + 20));
}

constexpr size_t kSegmentOffset[kDataFileSegments] = {
    offsetof(DataFileHeader, segmentOne),   offsetof(DataFileHeader, segmentTwo),
    offsetof(DataFileHeader, segmentThree), offsetof(DataFileHeader, segmentFour),
    offsetof(DataFileHeader, segmentFive),  offsetof(DataFileHeader, segmentSix)};

void SealSegment(SegmentSpec* s) {
  uint8_t bytes[kSegmentSpecBytes];
  EncodeSegment(*s, bytes);
  s->checkCode = ComputeCheckCode(bytes, kSegmentSpecBytes);
}

}  // namespace

SegmentSpec* SegmentAt(DataFileHeader* header, int n) {
  SegmentSpec* all[kDataFileSegments] = {&header->segmentOne,   &header->segmentTwo,
                                         &header->segmentThree, &header->segmentFour,
                                         &header->segmentFive,  &header->segmentSix};
  return (n >= 0 && n < kDataFileSegments) ? all[n] : nullptr;
}

const SegmentSpec* SegmentAt(const DataFileHeader* header, int n) {
  return SegmentAt(const_cast<DataFileHeader*>(header), n);
}

void InitFileHeader(DataFileHeader* header) {
  std::memset(header, 0, sizeof(*header));
  header->length = kDataFileHeaderBytes;
  header->version = kDataFileHeaderVersion;
  header->spare = kDataFileSpare;
  for (int n = 0; n < kDataFileSegments; ++n) {
    SegmentSpec* s = SegmentAt(header, n);
    s->length = kSegmentSpecBytes;
    s->version = 1;
  }
  SealFileHeader(header);
}

SegmentSpec MakeSegment(uint32_t version, uint32_t type, uint16_t segmentObjects,
                        uint16_t analogObjects, uint16_t discreteObjects) {
  SegmentSpec s{};
  s.length = kSegmentSpecBytes;
  s.version = version;
  s.type = type;
  s.segmentObjects = segmentObjects;
  s.analogObjects = analogObjects;
  s.discreteObjects = discreteObjects;
  SealSegment(&s);
  return s;
}

SegmentSpec MakePayloadCheck(uint16_t objects, uint32_t crc) {
  return MakeSegment(1, it_payloadCheck, objects, static_cast<uint16_t>(crc & 0xFFFF),
                     static_cast<uint16_t>(crc >> 16));
}

bool PayloadCheckOf(const DataFileHeader& header, uint16_t* objects, uint32_t* crc) {
  const SegmentSpec* s = SegmentAt(&header, kPayloadCheckSegment);
  if (!SegmentInUse(*s) || s->type != it_payloadCheck || s->version != 1) return false;
  *objects = s->segmentObjects;
  *crc = static_cast<uint32_t>(s->analogObjects) | static_cast<uint32_t>(s->discreteObjects) << 16;
  return true;
}

void SealFileHeader(DataFileHeader* header) {
  for (int n = 0; n < kDataFileSegments; ++n) {
    SegmentSpec* s = SegmentAt(header, n);
    if (SegmentInUse(*s)) SealSegment(s);
  }
  uint8_t bytes[kDataFileHeaderBytes];
  EncodeFileHeader(*header, bytes);
  header->checkCode = ComputeCheckCode(bytes, kDataFileHeaderBytes);
}

void EncodeFileHeader(const DataFileHeader& header, uint8_t (&bytes)[kDataFileHeaderBytes]) {
  LongToCharsLH(header.length, bytes + 0);
  LongToCharsLH(header.version, bytes + 4);
  for (int n = 0; n < kDataFileSegments; ++n) {
    EncodeSegment(*SegmentAt(&header, n), bytes + kSegmentOffset[n]);
  }
  LongToCharsLH(header.spare, bytes + offsetof(DataFileHeader, spare));
  LongToCharsLH(static_cast<uint32_t>(header.checkCode),
                bytes + offsetof(DataFileHeader, checkCode));
}

void DecodeFileHeader(const uint8_t (&bytes)[kDataFileHeaderBytes], DataFileHeader* header) {
  header->length = CharsToLongLH(bytes + 0);
  header->version = CharsToLongLH(bytes + 4);
  for (int n = 0; n < kDataFileSegments; ++n) {
    DecodeSegment(bytes + kSegmentOffset[n], SegmentAt(header, n));
  }
  header->spare = CharsToLongLH(bytes + offsetof(DataFileHeader, spare));
  header->checkCode =
      static_cast<int32_t>(CharsToLongLH(bytes + offsetof(DataFileHeader, checkCode)));
}

void EncodeObjectHeader(const ObjectHeader& h, uint8_t (&bytes)[kObjectHeaderBytes]) {
  LongToCharsLH(h.length, bytes + 0);
  LongToCharsLH(h.version, bytes + 4);
  LongToCharsLH(h.objectType, bytes + 8);
  LongToCharsLH(h.objectVersion, bytes + 12);
  LongToCharsLH(h.objectLength, bytes + 16);
  LongToCharsLH(h.objectId, bytes + 20);
  std::memcpy(bytes + offsetof(ObjectHeader, objectName), h.objectName, kObjectNameBytes);
  LongToCharsLH(static_cast<uint32_t>(h.checkCode), bytes + offsetof(ObjectHeader, checkCode));
}

void DecodeObjectHeader(const uint8_t (&bytes)[kObjectHeaderBytes], ObjectHeader* h) {
  h->length = CharsToLongLH(bytes + 0);
  h->version = CharsToLongLH(bytes + 4);
  h->objectType = CharsToLongLH(bytes + 8);
  h->objectVersion = CharsToLongLH(bytes + 12);
  h->objectLength = CharsToLongLH(bytes + 16);
  h->objectId = CharsToLongLH(bytes + 20);
  std::memcpy(h->objectName, bytes + offsetof(ObjectHeader, objectName), kObjectNameBytes);
  h->checkCode = static_cast<int32_t>(CharsToLongLH(bytes + offsetof(ObjectHeader, checkCode)));
}

int VerifyFileHeader(const uint8_t (&bytes)[kDataFileHeaderBytes]) {
  for (int n = 0; n < kDataFileSegments; ++n) {
    const uint8_t* at = bytes + kSegmentOffset[n];
    SegmentSpec s;
    DecodeSegment(at, &s);
    if (SegmentInUse(s) && VerifyCheckCode(at, kSegmentSpecBytes, s.checkCode) != 0) return -1;
  }
  const int32_t code =
      static_cast<int32_t>(CharsToLongLH(bytes + offsetof(DataFileHeader, checkCode)));
  return VerifyCheckCode(bytes, kDataFileHeaderBytes, code);
}

ObjectHeader MakeObjectHeader(uint32_t objectType, uint32_t objectVersion, uint32_t objectLength,
                              uint32_t objectId, const char* name) {
  ObjectHeader h;
  std::memset(&h, 0, sizeof(h));
  h.length = kObjectHeaderBytes;
  h.version = kObjectHeaderVersion;
  h.objectType = objectType;
  h.objectVersion = objectVersion;
  h.objectLength = objectLength;
  h.objectId = objectId;
  if (name != nullptr) {
    for (int i = 0; i < kObjectNameBytes - 1 && name[i] != '\0'; ++i) h.objectName[i] = name[i];
  }
  uint8_t bytes[kObjectHeaderBytes];
  EncodeObjectHeader(h, bytes);
  h.checkCode = ComputeCheckCode(bytes, kObjectHeaderBytes);
  return h;
}

bool WriteFileHeader(ByteSink& out, const DataFileHeader& header) {
  uint8_t bytes[kDataFileHeaderBytes];
  EncodeFileHeader(header, bytes);
  return out.Write(bytes, sizeof(bytes));
}

bool WriteObject(ByteSink& out, const ObjectHeader& header, const void* record) {
  uint8_t bytes[kObjectHeaderBytes];
  EncodeObjectHeader(header, bytes);
  return out.Write(bytes, sizeof(bytes)) && out.Write(record, header.objectLength);
}

int ReadObjectHeader(ByteSource& in, ObjectHeader* header) {
  uint8_t bytes[kObjectHeaderBytes];
  const size_t n = in.Read(bytes, sizeof(bytes));
  if (n == 0) return 1;
  if (n != sizeof(bytes)) return -1;
  DecodeObjectHeader(bytes, header);
  return VerifyCheckCode(bytes, kObjectHeaderBytes, header->checkCode) == 0 ? 0 : -1;
}
