#include "common/util/base64.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>

namespace {

// Keeps 3 * length within 32 bits on the board and within BIO's int lengths.
constexpr size_t kMaxBase64Input = 1u << 28;

// A base64 filter over a memory BIO, freed with the chain.
class Base64Chain {
 public:
  explicit Base64Chain(BIO* memory) : memory_(memory) {
    BIO* filter = BIO_new(BIO_f_base64());
    if (filter == nullptr || memory == nullptr) {
      BIO_free(filter);
      BIO_free(memory);
      return;
    }
    BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
    chain_ = BIO_push(filter, memory);
  }
  ~Base64Chain() { BIO_free_all(chain_); }
  Base64Chain(const Base64Chain&) = delete;
  Base64Chain& operator=(const Base64Chain&) = delete;

  BIO* chain() const { return chain_; }
  BIO* memory() const { return memory_; }

 private:
  BIO* memory_;
  BIO* chain_ = nullptr;
};

bool IsBase64Digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Whole quanta of the standard alphabet, '=' only as the last one or two characters.
// The BIO decoder skips what it cannot read (a stray tail, a text of only '='), so
// such text is refused before it gets there.
bool IsWellFormed(const char* text, size_t length, size_t padding) {
  if (length % 4 != 0) return false;
  for (size_t i = 0; i < length - padding; ++i) {
    if (!IsBase64Digit(text[i])) return false;
  }
  return true;
}

}  // namespace

int Base64Encode(const uint8_t* data, size_t length, char* text, size_t textSize) {
  if (text == nullptr || textSize == 0) return -1;
  text[0] = '\0';
  if ((data == nullptr && length > 0) || length > kMaxBase64Input) return -1;
  if (textSize < Base64EncodedSize(length)) return -1;
  if (length == 0) return 0;

  Base64Chain chain(BIO_new(BIO_s_mem()));
  if (chain.chain() == nullptr) return -1;
  if (BIO_write(chain.chain(), data, static_cast<int>(length)) != static_cast<int>(length) ||
      BIO_flush(chain.chain()) != 1) {
    return -1;
  }
  BUF_MEM* encoded = nullptr;
  BIO_get_mem_ptr(chain.memory(), &encoded);
  if (encoded == nullptr || encoded->length + 1 > textSize) return -1;
  std::memcpy(text, encoded->data, encoded->length);
  text[encoded->length] = '\0';
  return 0;
}

int Base64Decode(const char* text, uint8_t* data, size_t dataSize, size_t* decodedLength) {
  if (decodedLength != nullptr) *decodedLength = 0;
  if (text == nullptr || data == nullptr || dataSize == 0 || decodedLength == nullptr) return -1;
  data[0] = 0;
  const size_t textLength = strnlen(text, kMaxBase64Input + 1);
  if (textLength > kMaxBase64Input) return -1;

  size_t padding = 0;
  while (padding < 2 && padding < textLength && text[textLength - 1 - padding] == '=') ++padding;
  const size_t expected = textLength * 3 / 4 >= padding ? textLength * 3 / 4 - padding : 0;
  if (expected + 1 > dataSize || !IsWellFormed(text, textLength, padding)) return -1;
  if (textLength == 0) return 0;

  Base64Chain chain(BIO_new_mem_buf(text, static_cast<int>(textLength)));
  if (chain.chain() == nullptr) return -1;
  size_t total = 0;
  while (total < expected) {
    const int got = BIO_read(chain.chain(), data + total, static_cast<int>(expected - total));
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  // Anything left over means the text was not the length it claims.
  uint8_t extra = 0;
  if (total != expected || BIO_read(chain.chain(), &extra, 1) > 0) {
    data[0] = 0;
    return -1;
  }
  data[total] = 0;
  *decodedLength = total;
  return 0;
}
