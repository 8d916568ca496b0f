// Framing records of the data files under /home/admin/data: a fixed file header with
// six segment descriptors, then objects, each an ObjectHeader followed by the first
// objectLength bytes of a shared record. Files written on the board are read back on
// the board after a firmware update and by host tools, so these are byte images:
// little-endian, 4-byte words, no padding the format does not name.
//
//   DataFileHeader (160)        ObjectHeader (60)
//   0   length      160         0   length         60
//   4   version     1           4   version        1
//   8   segmentOne  24 bytes    8   objectType     FileObjectType
//   32  segmentTwo              12  objectVersion  record layout version
//   56  segmentThree            16  objectLength   payload bytes that follow
//   80  segmentFour             20  objectId       string/jar/entity/unit number
//   104 segmentFive             24  objectName     32 bytes, NUL-padded
//   128 segmentSix              56  checkCode      over bytes 0..55
//   152 spare       0xAAAAAAAA
//   156 checkCode   over bytes 0..155
#pragma once

#include <type_traits>

#include "common/records/layout.h"

constexpr uint32_t kDataFileHeaderBytes = 160;
constexpr uint32_t kSegmentSpecBytes = 24;
constexpr uint32_t kObjectHeaderBytes = 60;
constexpr uint32_t kDataFileHeaderVersion = 1;
constexpr uint32_t kObjectHeaderVersion = 1;
constexpr uint32_t kDataFileSpare = 0xAAAAAAAA;   // written, never checked on read
constexpr int kObjectNameBytes = 32;
constexpr int kDataFileSegments = 6;

// ObjectHeader.objectType.
enum FileObjectType : int32_t {
  segmentObj = 1,
  nonvData = 2,
  analogData = 3,
  discreteData = 4,
  stringData = 5,
  fot_jarData = 6,
  siteData = 7,
  fot_entityData = 8,
  fot_entityStatus = 9,
  fot_unitData = 10,
  fot_fcsData = 11,
  fot_inputData = 12,
  fot_outputData = 13,
  fot_ugmData = 14,
  fot_vstringData = 15,
  fot_thermalinkGroup = 16,
  fot_thermalinkTempMeas = 17,
  fot_thermalinkSys = 18,
  fot_dnp3Master = 19,
  fot_dnp3System = 20,
  fot_jarBirthCertificate = 21,
  fot_dranelData = 22,
  fot_dranelInput = 23,
  fot_dranelOutput = 24,
  fot_psExt = 25,
  fot_bank = 26,
  fot_deviceData = 27,
};

// SegmentSpec.type, where a file does not put something else there (string files
// store the string number).
enum SegmentType : int32_t {
  it_none = 0,
  it_string = 1,
  jar = 2,
  it_miscData = 3,
  entity = 4,
  it_unit = 5,
  it_fcs = 6,
  it_rim = 7,
  it_rom = 8,
  it_ugm = 9,
  it_vstring = 10,
  it_entity = 11,
  it_thermalinkSys = 12,
  it_thermalinkGroup = 13,
  it_thermalinkTemp = 14,
  it_dnp3Master = 15,
  it_dnp3System = 16,
  it_dranelData = 17,
  it_dranelInputs = 18,
  it_dranelOutputs = 19,
  it_psExt = 20,
  it_bank = 21,
  it_mbi = 22,
  // Not a group of objects: the check over the object payloads (file_codec.h).
  it_payloadCheck = 23,
};

// One group of objects in a file: how many record, analog-property and
// discrete-property objects each member of the group has. All zero when unused.
// The type words are plain u32 rather than the enumerations because they come from a
// file and one file kind stores a number that is not a SegmentType.
struct SegmentSpec {
  uint32_t length;             // kSegmentSpecBytes; 0 = segment unused
  uint32_t version;
  uint32_t type;               // a SegmentType, or the string number in string files
  uint16_t segmentObjects;
  uint16_t analogObjects;
  uint16_t discreteObjects;
  uint16_t padding;            // 0
  int32_t checkCode;           // over bytes 0..19
};
SITE_ASSERT_OFFSET(SegmentSpec, type, 8);
SITE_ASSERT_OFFSET(SegmentSpec, segmentObjects, 12);
SITE_ASSERT_OFFSET(SegmentSpec, discreteObjects, 16);
SITE_ASSERT_OFFSET(SegmentSpec, checkCode, 20);
SITE_ASSERT_SIZE(SegmentSpec, kSegmentSpecBytes);

struct DataFileHeader {
  uint32_t length;             // kDataFileHeaderBytes
  uint32_t version;            // kDataFileHeaderVersion
  SegmentSpec segmentOne;
  SegmentSpec segmentTwo;
  SegmentSpec segmentThree;
  SegmentSpec segmentFour;
  SegmentSpec segmentFive;
  SegmentSpec segmentSix;
  uint32_t spare;              // kDataFileSpare
  int32_t checkCode;           // over bytes 0..155, computed after the descriptors' codes
};
SITE_ASSERT_OFFSET(DataFileHeader, segmentOne, 8);
SITE_ASSERT_OFFSET(DataFileHeader, segmentTwo, 32);
SITE_ASSERT_OFFSET(DataFileHeader, segmentThree, 56);
SITE_ASSERT_OFFSET(DataFileHeader, segmentFour, 80);
SITE_ASSERT_OFFSET(DataFileHeader, segmentFive, 104);
SITE_ASSERT_OFFSET(DataFileHeader, segmentSix, 128);
SITE_ASSERT_OFFSET(DataFileHeader, spare, 152);
SITE_ASSERT_OFFSET(DataFileHeader, checkCode, 156);
SITE_ASSERT_SIZE(DataFileHeader, kDataFileHeaderBytes);

struct ObjectHeader {
  uint32_t length;             // kObjectHeaderBytes
  uint32_t version;            // kObjectHeaderVersion
  uint32_t objectType;         // a FileObjectType
  uint32_t objectVersion;      // version of the record layout that follows
  uint32_t objectLength;       // payload bytes that follow the header
  uint32_t objectId;
  char objectName[kObjectNameBytes];  // NUL-padded label, e.g. "String Data"
  int32_t checkCode;           // over bytes 0..55
};
SITE_ASSERT_OFFSET(ObjectHeader, objectType, 8);
SITE_ASSERT_OFFSET(ObjectHeader, objectLength, 16);
SITE_ASSERT_OFFSET(ObjectHeader, objectId, 20);
SITE_ASSERT_OFFSET(ObjectHeader, objectName, 24);
SITE_ASSERT_OFFSET(ObjectHeader, checkCode, 56);
SITE_ASSERT_SIZE(ObjectHeader, kObjectHeaderBytes);

// The check code covers a record up to its last word; the code sits in that word.
static_assert(offsetof(DataFileHeader, checkCode) == kDataFileHeaderBytes - 4, "");
static_assert(offsetof(SegmentSpec, checkCode) == kSegmentSpecBytes - 4, "");
static_assert(offsetof(ObjectHeader, checkCode) == kObjectHeaderBytes - 4, "");

// Every byte of these records is a named field, so a header built in memory and
// written out carries no leftover stack bytes into a file or its check code.
static_assert(std::has_unique_object_representations<SegmentSpec>::value, "");
static_assert(std::has_unique_object_representations<DataFileHeader>::value, "");
static_assert(std::has_unique_object_representations<ObjectHeader>::value, "");
