// Builds data-file images byte by byte from the documented layout, independently of
// the record structs and of the writer, for the known-answer tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace site_testing {

// The check code as the format defines it: the negated sum of all bytes but the last 4.
inline int32_t ExpectedCode(const uint8_t* bytes, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 < length; ++i) sum += bytes[i];
  return static_cast<int32_t>(0u - sum);
}

class Image {
 public:
  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  size_t Grow(size_t n) {
    const size_t at = bytes_.size();
    bytes_.resize(at + n, 0);
    return at;
  }
  void Put8(size_t at, uint8_t v) { bytes_.at(at) = v; }
  void Put16(size_t at, uint16_t v) {
    bytes_.at(at) = static_cast<uint8_t>(v);
    bytes_.at(at + 1) = static_cast<uint8_t>(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
  }
  void PutText(size_t at, const char* text) {
    for (size_t i = 0; text[i] != '\0'; ++i) bytes_.at(at + i) = static_cast<uint8_t>(text[i]);
  }
  uint32_t Get32(size_t at) const {
    return static_cast<uint32_t>(bytes_.at(at)) | static_cast<uint32_t>(bytes_.at(at + 1)) << 8 |
           static_cast<uint32_t>(bytes_.at(at + 2)) << 16 |
           static_cast<uint32_t>(bytes_.at(at + 3)) << 24;
  }
  // Stores the check code of the record [at, at + length) in its last word.
  void Seal(size_t at, size_t length) {
    Put32(at + length - 4, static_cast<uint32_t>(ExpectedCode(bytes_.data() + at, length)));
  }

  struct Segment {
    uint32_t version, type;
    uint16_t objects, analog, discrete;
  };
  // File header with the given segments in the first slots, the rest unused.
  void FileHeader(const std::vector<Segment>& segments) {
    const size_t at = Grow(160);
    Put32(at + 0, 160);
    Put32(at + 4, 1);
    for (size_t n = 0; n < segments.size(); ++n) {
      const size_t s = at + 8 + 24 * n;
      Put32(s + 0, 24);
      Put32(s + 4, segments[n].version);
      Put32(s + 8, segments[n].type);
      Put16(s + 12, segments[n].objects);
      Put16(s + 14, segments[n].analog);
      Put16(s + 16, segments[n].discrete);
      Seal(s, 24);
    }
    Put32(at + 152, 0xAAAAAAAA);
    Seal(at, 160);
  }
  // Marks descriptor n (0..5) of a file header at the start of the image unused.
  void UnuseSegment(size_t n) {
    for (size_t i = 0; i < 24; ++i) Put8(8 + 24 * n + i, 0);
    Seal(0, 160);
  }
  // Object header plus a zeroed payload; returns the payload's offset. Seal the
  // header (SealObject) after changing it.
  size_t Object(uint32_t type, uint32_t version, uint32_t length, uint32_t id, const char* name) {
    const size_t at = Grow(60);
    Put32(at + 0, 60);
    Put32(at + 4, 1);
    Put32(at + 8, type);
    Put32(at + 12, version);
    Put32(at + 16, length);
    Put32(at + 20, id);
    PutText(at + 24, name);
    Seal(at, 60);
    Grow(length);
    return at + 60;
  }

  // An analog property payload (80 bytes) as loaded: nominal, ready, nothing pending.
  void Analog(size_t at, int16_t lolo, int16_t lo, int16_t hi, int16_t hihi, int16_t deadband,
              uint32_t enable, const char* text) {
    Put32(at + 8, 2);   // nonVolatileStorage
    Put32(at + 12, 2);  // supported
    Put32(at + 16, enable);
    Put16(at + 20, static_cast<uint16_t>(lolo));
    Put16(at + 22, static_cast<uint16_t>(lo));
    Put16(at + 24, static_cast<uint16_t>(hi));
    Put16(at + 26, static_cast<uint16_t>(hihi));
    Put16(at + 28, static_cast<uint16_t>(deadband));
    PutText(at + 30, text);
    Put32(at + 64, 1);  // casNominal
    Put16(at + 70, 1);  // pasReady
    Put16(at + 78, 0xAAAA);
  }
  // A discrete property payload (228 bytes) with `values` supported values; value
  // `majorValue` (1-based, 0 = none) raises a major alarm.
  void Discrete(size_t at, const char* text, int values, int majorValue, uint32_t delay) {
    Put32(at + 8, 2);
    Put32(at + 12, 2);
    PutText(at + 16, text);
    Put8(at + 51, static_cast<uint8_t>(values));
    for (int i = 0; i < 5; ++i) {
      const size_t v = at + 52 + 32 * static_cast<size_t>(i);
      Put16(v + 0, static_cast<uint16_t>(i + 1));
      Put32(v + 4, i + 1 == majorValue ? 2 : 1);  // discreteEnableMajor / discreteDisable
      Put32(v + 8, 1);                            // dasNominal
      Put32(v + 12, i < values ? 2 : 1);
      Put16(v + 22, 1);                           // pasReady
    }
    Put32(at + 212, 1);
    Put32(at + 220, delay);
    Put16(at + 226, 0xA55A);
  }

  // The payload check in descriptor six: the number of objects after the header and
  // the CRC-32 of their payloads (low half, high half), the header sealed again.
  void AddPayloadCheck() {
    uint32_t crc = 0xFFFFFFFFu;
    uint16_t objects = 0;
    for (size_t at = 160; at + 60 <= bytes_.size(); ++objects) {
      const uint32_t length = Get32(at + 16);
      for (size_t i = at + 60; i < at + 60 + length; ++i) {
        crc ^= bytes_.at(i);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
      }
      at += 60 + length;
    }
    crc = ~crc;
    const size_t s = 8 + 24 * 5;
    Put32(s + 0, 24);
    Put32(s + 4, 1);
    Put32(s + 8, 23);
    Put16(s + 12, objects);
    Put16(s + 14, static_cast<uint16_t>(crc));
    Put16(s + 16, static_cast<uint16_t>(crc >> 16));
    Seal(s, 24);
    Seal(0, 160);
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace site_testing
