// A writer into a buffer the caller owns: text, numbers, JSON strings and Prometheus
// label values, never past the end. Once a write does not fit the buffer is marked
// overflowed and takes nothing more, so a page is either whole or refused.
#pragma once

#include <cstddef>

class OutBuffer {
 public:
  OutBuffer(char* data, size_t capacity);

  void Append(const char* text);
  void Appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A quoted JSON string of at most `maxBytes` bytes of `text` (stops at a NUL):
  // quotes, backslashes and control characters escaped, bytes above 0x7e kept
  // only when they form UTF-8 (else '?'), so a damaged name cannot break the page.
  void AppendJsonString(const char* text, size_t maxBytes = static_cast<size_t>(-1));
  // A label value of the Prometheus text format (without its quotes): backslash,
  // quote and newline escaped, control characters dropped.
  void AppendLabelValue(const char* text, size_t maxBytes = static_cast<size_t>(-1));
  // A whole number, and a scaled integer as a decimal ("13.620" for 13620 / 1000),
  // without the cost of a format string: /metrics writes thousands of them.
  void AppendNumber(long value);
  void AppendScaled(long value, int divisor);
  // Drops the last byte written when it is `c` (a trailing comma of a JSON list).
  void DropLast(char c);

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool overflowed() const { return overflowed_; }
  void Clear();

 private:
  void Put(char c);
  char* data_;
  size_t capacity_;
  size_t size_ = 0;
  bool overflowed_ = false;
};
