// Known answers of the check code and the header coding, and the rule that a header
// stands or falls with its codes alone.
#include "common/datafile/file_codec.h"

#include <gtest/gtest.h>

#include "common/datafile/check_code.h"
#include "common/testing/datafile_image.h"

namespace {

TEST(CheckCode, KnownAnswers) {
  struct Case {
    std::vector<uint8_t> record;
    int32_t code;
  } cases[] = {
      {{1, 2, 3, 0, 0, 0, 0}, -6},
      {{0xFF, 0xFF, 0, 0, 0, 0}, -510},
      {{0, 0, 0, 0, 0}, 0},
      {{0x80, 9, 9, 9, 9}, -128},  // the code's own bytes are not summed
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.code, ComputeCheckCode(c.record.data(), static_cast<uint32_t>(c.record.size())));
    EXPECT_EQ(c.code, AddCheckCode(c.record.data(), static_cast<uint32_t>(c.record.size())));
    EXPECT_EQ(0, VerifyCheckCode(c.record.data(), static_cast<uint32_t>(c.record.size()), c.code));
    EXPECT_EQ(-1, VerifyCheckCode(c.record.data(), static_cast<uint32_t>(c.record.size()), c.code + 1));
  }
  uint8_t empty[4] = {};
  EXPECT_EQ(-1, VerifyCheckCode(empty, 0, 0)) << "a length of 0 always fails";
}

TEST(Crc32, KnownAnswers) {
  EXPECT_EQ(0xCBF43926u, Crc32(0, "123456789", 9));
  EXPECT_EQ(0u, Crc32(0, "", 0));
  // Continued over pieces it is the CRC of the whole.
  EXPECT_EQ(0xCBF43926u, Crc32(Crc32(0, "1234", 4), "56789", 5));
}

TEST(FileHeader, InitFileHeaderIsTheDocumentedImage) {
  DataFileHeader header;
  InitFileHeader(&header);
  uint8_t bytes[kDataFileHeaderBytes];
  EncodeFileHeader(header, bytes);

  site_testing::Image expected;
  std::vector<site_testing::Image::Segment> six(6, {1, 0, 0, 0, 0});
  expected.FileHeader(six);
  EXPECT_EQ(expected.bytes(), std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));
  EXPECT_EQ(0, VerifyFileHeader(bytes));
}

// Changing any byte of a descriptor in use fails both its own code and the header's.
TEST(FileHeader, AnyChangedByteOfAUsedDescriptorIsRejected) {
  DataFileHeader header;
  std::memset(&header, 0, sizeof(header));
  header.segmentOne = MakeSegment(1, 4, 1, 5, 3);
  header.spare = kDataFileSpare;
  header.length = kDataFileHeaderBytes;
  header.version = 1;
  SealFileHeader(&header);
  uint8_t bytes[kDataFileHeaderBytes];
  EncodeFileHeader(header, bytes);
  ASSERT_EQ(0, VerifyFileHeader(bytes));
  for (size_t i = 8; i < 8 + kSegmentSpecBytes; ++i) {
    uint8_t damaged[kDataFileHeaderBytes];
    std::memcpy(damaged, bytes, sizeof(bytes));
    damaged[i] ^= 0x10;
    site_testing::Image segment;
    segment.bytes().assign(damaged + 8, damaged + 8 + kSegmentSpecBytes);
    EXPECT_EQ(-1, VerifyCheckCode(damaged + 8, kSegmentSpecBytes,
                                  static_cast<int32_t>(segment.Get32(20))))
        << "byte " << i;
    EXPECT_EQ(-1, VerifyFileHeader(damaged)) << "byte " << i;
    // Fixing only the header code is not enough: the descriptor's own code fails.
    site_testing::Image fixed;
    fixed.bytes().assign(damaged, damaged + sizeof(damaged));
    fixed.Seal(0, kDataFileHeaderBytes);
    uint8_t resealed[kDataFileHeaderBytes];
    std::memcpy(resealed, fixed.bytes().data(), sizeof(resealed));
    EXPECT_EQ(-1, VerifyFileHeader(resealed)) << "byte " << i;
  }
}

TEST(FileHeader, DecodeOfEncodeGivesTheSameHeader) {
  DataFileHeader header;
  InitFileHeader(&header);
  header.segmentFour = MakeSegment(7, 22, 3, 2, 1);
  header.spare = 0x01020304;
  SealFileHeader(&header);
  uint8_t bytes[kDataFileHeaderBytes];
  EncodeFileHeader(header, bytes);
  DataFileHeader decoded;
  DecodeFileHeader(bytes, &decoded);
  EXPECT_EQ(0, std::memcmp(&header, &decoded, sizeof(header)));
}

TEST(ObjectHeader, IsTheDocumentedImageAndReadsBack) {
  const ObjectHeader header = MakeObjectHeader(fot_jarData, 2, 140, 7, "Jar Data");
  site_testing::Image expected;
  expected.Object(6, 2, 140, 7, "Jar Data");
  expected.bytes().resize(kObjectHeaderBytes);
  uint8_t bytes[kObjectHeaderBytes];
  EncodeObjectHeader(header, bytes);
  EXPECT_EQ(expected.bytes(), std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));

  MemorySource source(bytes, sizeof(bytes));
  ObjectHeader read;
  EXPECT_EQ(0, ReadObjectHeader(source, &read));
  EXPECT_STREQ("Jar Data", read.objectName);
  EXPECT_EQ(1, ReadObjectHeader(source, &read)) << "clean end of data";

  bytes[30] ^= 1;
  MemorySource damaged(bytes, sizeof(bytes));
  EXPECT_EQ(-1, ReadObjectHeader(damaged, &read));
  MemorySource shortHeader(bytes, 59);
  EXPECT_EQ(-1, ReadObjectHeader(shortHeader, &read));
}

TEST(ObjectHeader, LongNamesKeepTheirFirst31Characters) {
  const ObjectHeader header =
      MakeObjectHeader(discreteData, 2, 228, 4, "VirtualStringBatteryPackAlarmStatusDP");
  EXPECT_EQ(std::string("VirtualStringBatteryPackAlarmSt"), header.objectName);
}

TEST(MemorySink, RefusesWhatDoesNotFitAndStaysInsideItsBuffer) {
  uint8_t buffer[8] = {};
  MemorySink sink(buffer, 4);
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(sink.Write(data, 3));
  EXPECT_FALSE(sink.Write(data, 2));
  EXPECT_TRUE(sink.overflowed());
  EXPECT_EQ(0, buffer[4]);
  EXPECT_EQ(3u, sink.size());
}

}  // namespace
