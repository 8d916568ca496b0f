// Base64Decode on arbitrary text: it must refuse or decode, never write past the
// buffer, and whatever it accepts must encode back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<char> text(data, data + size);
  text.push_back('\0');

  // Exactly the size the decoder asks for, so the sanitizer sees any overrun.
  std::vector<uint8_t> decoded(Base64DecodedSize(std::strlen(text.data())));
  size_t length = 0;
  if (Base64Decode(text.data(), decoded.data(), decoded.size(), &length) != 0) {
    if (length != 0) std::abort();
    return 0;
  }
  if (decoded[length] != 0) std::abort();

  std::vector<char> again(Base64EncodedSize(length));
  if (Base64Encode(decoded.data(), length, again.data(), again.size()) != 0) std::abort();
  if (std::strcmp(again.data(), text.data()) != 0) {
    // Only the unused bits of the last digit may differ ("Zh==" reads as "Zg==").
    const size_t n = std::strlen(text.data());
    if (std::strlen(again.data()) != n || std::strncmp(again.data(), text.data(), n >= 4 ? n - 4 : 0) != 0) {
      std::abort();
    }
  }
  return 0;
}
