/*
 * Implements OutBuffer's writes under one rule: a write that would leave no byte for the
 * terminator marks the buffer overflowed, and every later write returns at once. Append and
 * Appendf store a whole piece or nothing, while the escaping and number writers go byte by byte
 * through Put and set the flag at the first byte that does not fit.
 */
#include "web/out_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

OutBuffer::OutBuffer(char* data, size_t capacity) : data_(data), capacity_(capacity) { Clear(); }

void OutBuffer::Clear() {
  size_ = 0;
  // A zero capacity has no room even for the terminator, so such a buffer starts overflowed and
  // data_ is never written.
  overflowed_ = capacity_ == 0;
  if (capacity_ > 0) data_[0] = '\0';
}

// One byte is always kept for the terminator, so data() is a C string.
void OutBuffer::Put(char c) {
  if (overflowed_) return;
  if (size_ + 1 >= capacity_) {
    overflowed_ = true;
    return;
  }
  data_[size_++] = c;
  data_[size_] = '\0';
}

void OutBuffer::Append(const char* text) {
  if (overflowed_) return;
  const size_t length = std::strlen(text);
  // The +1 keeps room for the terminator, which the memcpy below copies along with the text.
  if (size_ + length + 1 > capacity_) {
    overflowed_ = true;
    return;
  }
  std::memcpy(data_ + size_, text, length + 1);
  size_ += length;
}

void OutBuffer::Appendf(const char* format, ...) {
  if (overflowed_) return;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(data_ + size_, capacity_ - size_, format, args);
  va_end(args);
  // vsnprintf has already written a truncated piece into the tail; putting the terminator back at
  // size_ drops it, so the buffer ends with the last whole write.
  if (n < 0 || size_ + static_cast<size_t>(n) + 1 > capacity_) {
    overflowed_ = true;
    data_[size_] = '\0';
    return;
  }
  size_ += static_cast<size_t>(n);
}

namespace {

// Length of the UTF-8 sequence starting at `s` (at most `left` bytes), 0 when invalid.
size_t Utf8Length(const unsigned char* s, size_t left) {
  size_t n;
  if (s[0] >= 0xc2 && s[0] <= 0xdf) {
    n = 2;
  } else if (s[0] >= 0xe0 && s[0] <= 0xef) {
    n = 3;
  } else if (s[0] >= 0xf0 && s[0] <= 0xf4) {
    n = 4;
  } else {
    return 0;
  }
  if (n > left) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xc0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

void OutBuffer::AppendJsonString(const char* text, size_t maxBytes) {
  Put('"');
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < maxBytes && s[i] != '\0') {
    const unsigned char c = s[i];
    if (c == '"' || c == '\\') {
      Put('\\');
      Put(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      for (const char* e = escape; *e != '\0'; ++e) Put(*e);
    } else if (c >= 0x80) {
      size_t left = 0;
      while (i + left < maxBytes && s[i + left] != '\0' && left < 4) ++left;
      const size_t n = Utf8Length(s + i, left);
      if (n == 0) {
        // An invalid byte becomes '?' and only that one byte is consumed, so the next byte is
        // tried as a fresh lead byte.
        Put('?');
      } else {
        for (size_t k = 0; k < n; ++k) Put(static_cast<char>(s[i + k]));
        i += n;
        continue;
      }
    } else {
      Put(static_cast<char>(c));
    }
    ++i;
  }
  Put('"');
}

void OutBuffer::AppendLabelValue(const char* text, size_t maxBytes) {
  for (size_t i = 0; i < maxBytes && text[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '"') {
      Put('\\');
      Put(static_cast<char>(c));
    } else if (c == '\n') {
      Put('\\');
      Put('n');
    } else if (c >= 0x20 && c < 0x7f) {
      Put(static_cast<char>(c));
    } else if (c >= 0x80) {
      Put('?');  // the exposition must stay valid UTF-8 whatever a name holds
    }
  }
}

void OutBuffer::AppendNumber(long value) {
  char digits[24];
  int n = 0;
  // Negating in unsigned arithmetic gives the magnitude even of the most negative long; the
  // do-while still writes "0" for zero.
  unsigned long magnitude =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) Put('-');
  while (n > 0) Put(digits[--n]);
}

void OutBuffer::AppendScaled(long value, int divisor) {
  if (divisor <= 1) {
    AppendNumber(value);
    return;
  }
  // Any divisor other than 10 or 100 gets three decimals. For -150 / 100: magnitude 150, then "-",
  // "1", "." and the fraction 50 digit by digit as "50", giving -1.50.
  const int decimals = divisor == 10 ? 1 : divisor == 100 ? 2 : 3;
  const long magnitude = value < 0 ? -value : value;
  if (value < 0) Put('-');
  AppendNumber(magnitude / divisor);
  Put('.');
  long fraction = magnitude % divisor;
  for (int d = decimals - 1; d >= 0; --d) {
    long unit = 1;
    for (int k = 0; k < d; ++k) unit *= 10;
    Put(static_cast<char>('0' + fraction / unit));
    fraction %= unit;
  }
}

void OutBuffer::DropLast(char c) {
  if (!overflowed_ && size_ > 0 && data_[size_ - 1] == c) data_[--size_] = '\0';
}
