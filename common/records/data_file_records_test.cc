// Known-answer images of the data-file framing records: the bytes a header struct
// puts into a file must be the documented little-endian format, on the host (where
// tools read board files) and on the board itself (the same test under qemu-arm).
#include "common/records/data_file_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Builds the expected image byte by byte, independently of the struct layout.
class Image {
 public:
  explicit Image(size_t size) : bytes_(size, 0) {}
  Image& Put32(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
    return *this;
  }
  Image& Put16(size_t offset, uint16_t value) {
    bytes_.at(offset) = static_cast<uint8_t>(value);
    bytes_.at(offset + 1) = static_cast<uint8_t>(value >> 8);
    return *this;
  }
  Image& PutText(size_t offset, const char* text) {
    for (size_t i = 0; text[i] != '\0'; ++i) bytes_.at(offset + i) = static_cast<uint8_t>(text[i]);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record) {
  std::vector<uint8_t> bytes(sizeof(Record));
  std::memcpy(bytes.data(), &record, sizeof(Record));
  return bytes;
}

// The header of a string file: two segments in use, four unused (all zero).
TEST(DataFileRecordsTest, FileHeaderImageMatchesTheDocumentedFormat) {
  DataFileHeader header{};
  header.length = kDataFileHeaderBytes;
  header.version = kDataFileHeaderVersion;
  header.segmentOne = {kSegmentSpecBytes, 1, 7, 1, 5, 3, 0, 0x11223344};
  header.segmentTwo = {kSegmentSpecBytes, 1, it_string, 1, 3, 1, 0, -2};
  header.spare = kDataFileSpare;
  header.checkCode = -1000;

  Image expected(kDataFileHeaderBytes);
  expected.Put32(0, 160).Put32(4, 1);
  expected.Put32(8, 24).Put32(12, 1).Put32(16, 7).Put16(20, 1).Put16(22, 5).Put16(24, 3);
  expected.Put32(28, 0x11223344);
  expected.Put32(32, 24).Put32(36, 1).Put32(40, 1).Put16(44, 1).Put16(46, 3).Put16(48, 1);
  expected.Put32(52, 0xFFFFFFFE);
  expected.Put32(152, 0xAAAAAAAA).Put32(156, static_cast<uint32_t>(-1000));

  EXPECT_EQ(BytesOf(header), expected.bytes());
}

TEST(DataFileRecordsTest, ObjectHeaderImageMatchesTheDocumentedFormat) {
  ObjectHeader object{};
  object.length = kObjectHeaderBytes;
  object.version = kObjectHeaderVersion;
  object.objectType = fot_jarData;
  object.objectVersion = 2;
  object.objectLength = 140;
  object.objectId = 37;
  std::strncpy(object.objectName, "Jar Data", sizeof(object.objectName));
  object.checkCode = 0x01020304;

  Image expected(kObjectHeaderBytes);
  expected.Put32(0, 60).Put32(4, 1).Put32(8, 6).Put32(12, 2).Put32(16, 140).Put32(20, 37);
  expected.PutText(24, "Jar Data").Put32(56, 0x01020304);

  EXPECT_EQ(BytesOf(object), expected.bytes());
}

}  // namespace
