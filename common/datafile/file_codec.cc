#include "common/datafile/file_codec.h"

#include <cstddef>
#include <cstring>

#include "common/datafile/check_code.h"

namespace {

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
uint16_t Get16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

void EncodeSegment(const SegmentSpec& s, uint8_t* at) {
  Put32(at + 0, s.length);
  Put32(at + 4, s.version);
  Put32(at + 8, s.type);
  Put16(at + 12, s.segmentObjects);
  Put16(at + 14, s.analogObjects);
  Put16(at + 16, s.discreteObjects);
  Put16(at + 18, s.padding);
  Put32(at + 20, static_cast<uint32_t>(s.checkCode));
}

void DecodeSegment(const uint8_t* at, SegmentSpec* s) {
  s->length = Get32(at + 0);
  s->version = Get32(at + 4);
  s->type = Get32(at + 8);
  s->segmentObjects = Get16(at + 12);
  s->analogObjects = Get16(at + 14);
  s->discreteObjects = Get16(at + 16);
  s->padding = Get16(at + 18);
  s->checkCode = static_cast<int32_t>(Get32(at + 20));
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
  Put32(bytes + 0, header.length);
  Put32(bytes + 4, header.version);
  for (int n = 0; n < kDataFileSegments; ++n) {
    EncodeSegment(*SegmentAt(&header, n), bytes + kSegmentOffset[n]);
  }
  Put32(bytes + offsetof(DataFileHeader, spare), header.spare);
  Put32(bytes + offsetof(DataFileHeader, checkCode), static_cast<uint32_t>(header.checkCode));
}

void DecodeFileHeader(const uint8_t (&bytes)[kDataFileHeaderBytes], DataFileHeader* header) {
  header->length = Get32(bytes + 0);
  header->version = Get32(bytes + 4);
  for (int n = 0; n < kDataFileSegments; ++n) {
    DecodeSegment(bytes + kSegmentOffset[n], SegmentAt(header, n));
  }
  header->spare = Get32(bytes + offsetof(DataFileHeader, spare));
  header->checkCode = static_cast<int32_t>(Get32(bytes + offsetof(DataFileHeader, checkCode)));
}

void EncodeObjectHeader(const ObjectHeader& h, uint8_t (&bytes)[kObjectHeaderBytes]) {
  Put32(bytes + 0, h.length);
  Put32(bytes + 4, h.version);
  Put32(bytes + 8, h.objectType);
  Put32(bytes + 12, h.objectVersion);
  Put32(bytes + 16, h.objectLength);
  Put32(bytes + 20, h.objectId);
  std::memcpy(bytes + offsetof(ObjectHeader, objectName), h.objectName, kObjectNameBytes);
  Put32(bytes + offsetof(ObjectHeader, checkCode), static_cast<uint32_t>(h.checkCode));
}

void DecodeObjectHeader(const uint8_t (&bytes)[kObjectHeaderBytes], ObjectHeader* h) {
  h->length = Get32(bytes + 0);
  h->version = Get32(bytes + 4);
  h->objectType = Get32(bytes + 8);
  h->objectVersion = Get32(bytes + 12);
  h->objectLength = Get32(bytes + 16);
  h->objectId = Get32(bytes + 20);
  std::memcpy(h->objectName, bytes + offsetof(ObjectHeader, objectName), kObjectNameBytes);
  h->checkCode = static_cast<int32_t>(Get32(bytes + offsetof(ObjectHeader, checkCode)));
}

int VerifyFileHeader(const uint8_t (&bytes)[kDataFileHeaderBytes]) {
  for (int n = 0; n < kDataFileSegments; ++n) {
    const uint8_t* at = bytes + kSegmentOffset[n];
    SegmentSpec s;
    DecodeSegment(at, &s);
    if (SegmentInUse(s) && VerifyCheckCode(at, kSegmentSpecBytes, s.checkCode) != 0) return -1;
  }
  const int32_t code =
      static_cast<int32_t>(Get32(bytes + offsetof(DataFileHeader, checkCode)));
  return VerifyCheckCode(bytes, kDataFileHeaderBytes, code);
}

ObjectHeader MakeObjectHeader(uint32_t objectType, uint32_t objectVersion,
                              uint32_t objectLength, uint32_t objectId, const char* name) {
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
