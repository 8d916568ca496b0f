/*
 * Reads console answers line by line through ReadConsoleLine, which every other reader here calls,
 * and turns them into numbers, checked text, yes/no or enable/disable choices and IPv4 or IPv6
 * addresses. The address readers loop: they show the present value, parse the typed line with the
 * Extract functions (which print their reason to io.out), ask AreYouSure and only then overwrite
 * the caller's address. The only state is the ConsoleStreams the caller passes, whose ended flag
 * is set once input runs out.
 */
#include "config/console_input.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>
#include <strings.h>

ConsoleStreams StandardConsole() { return ConsoleStreams{stdin, stdout, nullptr, 0}; }

int ReadConsoleLine(ConsoleStreams& io, char* buffer, size_t size) {
  // A zero size leaves no room for the terminator, so nothing is read.
  if (buffer == nullptr || size == 0) return -1;
  buffer[0] = '\0';
  // Flushed so that a prompt printed without a newline is shown before fgetc blocks.
  if (io.out != nullptr) std::fflush(io.out);
  size_t count = 0;
  bool any = false;
  for (;;) {
    const int c = std::fgetc(io.in);
    // End of input closes a partly typed line as if it had a newline; only an end with nothing
    // read marks the streams ended and returns -1.
    if (c == EOF) {
      if (!any) {
        io.ended = 1;
        return -1;
      }
      break;
    }
    any = true;
    if (c == '\n') break;
    if (io.echo != nullptr) std::fputc(c, io.echo);
    // count + 1 < size keeps one byte for the terminator: with size 10 and a 12-character line, 9
    // characters are kept and the other 3 are read and dropped.
    if (count + 1 < size) buffer[count++] = static_cast<char>(c);
  }
  // Drops the '\r' of a CRLF line end, so such a line parses like one ending in '\n' alone.
  if (count > 0 && buffer[count - 1] == '\r') --count;
  buffer[count] = '\0';
  if (io.echo != nullptr) {
    // The typed newline is not echoed in the loop, so the line end is written here.
    std::fputs("\n\r", io.echo);
    std::fflush(io.echo);
  }
  return static_cast<int>(count);
}

int GetInteger(ConsoleStreams& io) {
  char text[kIntegerInputLength + 1];
  // text holds 9 digits; a longer line keeps its first 9, at most 999999999, which fits in int.
  const int length = ReadConsoleLine(io, text, sizeof(text));
  // An empty line and end of input both give kNoValue.
  if (length <= 0) return kNoValue;
  int value = 0;
  for (int i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      std::fprintf(io.out, "Input Error? - Invalid Character\n\r");
      return kNoValue;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int GetString(ConsoleStreams& io, char* text, int lower) {
  // Passes 100 as the size, so text must hold at least 100 bytes; an empty line returns 0, not -1.
  const int length = ReadConsoleLine(io, text, kStringInputLength + 1);
  if (length < 0) return -1;
  for (int i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isprint(c)) {
      std::fprintf(io.out, "\aInvalid Character, Try Again: ");
      // The caller gets an empty text rather than a refused line that may be partly lowered.
      text[0] = '\0';
      return -1;
    }
    if (lower != 0) text[i] = static_cast<char>(std::tolower(c));
  }
  return length;
}

namespace {

char FirstAnswer(ConsoleStreams& io) {
  char text[kStringInputLength + 1];
  // '\0' stands for an empty line or end of input, which no caller takes as a choice.
  return ReadConsoleLine(io, text, sizeof(text)) > 0 ? text[0] : '\0';
}

}  // namespace

int AreYouSure(ConsoleStreams& io) {
  std::fprintf(io.out, "Are you sure (y/n <enter>)? ");
  const char c = FirstAnswer(io);
  return c == 'y' || c == 'Y' ? 1 : 0;
}

int GetEnableOrDisable(ConsoleStreams& io, const char* present) {
  std::fprintf(io.out, "Enable or Disable (%s) [e/d <enter>]? ", present != nullptr ? present : "");
  const char c = FirstAnswer(io);
  if (c == 'e' || c == 'E') return 1;
  if (c == 'd' || c == 'D') return 0;
  return kNoAnswer;
}

int GetSNTPOrManual(ConsoleStreams& io, const char* present) {
  std::fprintf(io.out, "SNTP or Manual (%s) [s/m <enter>]? ", present != nullptr ? present : "");
  const char c = FirstAnswer(io);
  if (c == 's' || c == 'S') return 1;
  if (c == 'm' || c == 'M') return 0;
  return kNoAnswer;
}

void WaitForAnyKey(ConsoleStreams& io) {
  std::fprintf(io.out, "Press Enter to continue: ");
  FirstAnswer(io);
}

int ExtractIPv4addressFromString(const char* input, uint8_t address[4], FILE* out) {
  if (input == nullptr || address == nullptr) return -1;
  char text[kStringInputLength + 1];
  while (*input == ' ') ++input;
  // Leading spaces are skipped before the copy, which cuts input to 99 characters, and trailing
  // ones trimmed after it, so " none " still matches "None" case-insensitively.
  std::snprintf(text, sizeof(text), "%s", input);
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
  if (strcasecmp(text, "None") == 0) {
    std::memset(address, 0, 4);
    return 0;
  }
  // A count first: fewer than three '.' or ' ' anywhere is refused before any octet is read, so
  // "10.1" prints 1<3.
  int separators = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '.' || *c == ' ') ++separators;
  }
  if (separators < 3) {
    if (out != nullptr) std::fprintf(out, "Format error? Try again! %d<%d\n\r", separators, 3);
    return -1;
  }
  uint8_t octets[4];
  const char* c = text;
  for (int i = 0; i < 4; ++i) {
    // Each octet must begin with a digit, so two separators in a row, as in "1..2.3.4", fail here.
    if (*c < '0' || *c > '9') {
      if (out != nullptr) std::fprintf(out, "Format error? Try again! %d<%d\n\r", i, 4);
      return -1;
    }
    int value = 0;
    int digits = 0;
    while (*c >= '0' && *c <= '9') {
      // A fourth digit stops the loop with digits at 4, so "1000" is refused as out of range;
      // leading zeros pass, "010" reads as 10.
      if (++digits > 3) break;
      value = value * 10 + (*c - '0');
      ++c;
    }
    if (digits > 3 || value > 255) {
      if (out != nullptr) std::fprintf(out, "Octet %d Out of range? Try again!\n\r", i + 1);
      return -1;
    }
    octets[i] = static_cast<uint8_t>(value);
    if (i < 3) {
      if (*c != '.' && *c != ' ') {
        if (out != nullptr) std::fprintf(out, "Format error? Try again! %d<%d\n\r", i, 3);
        return -1;
      }
      ++c;
    }
  }
  while (*c == ' ') ++c;
  // Anything but trailing spaces after the fourth octet, as in "1.2.3.4.5", is refused.
  if (*c != '\0') {
    if (out != nullptr) std::fprintf(out, "Format error? Try again! %d<%d\n\r", 4, 4);
    return -1;
  }
  // address is written only here, so every refusal leaves it as it was.
  std::memcpy(address, octets, 4);
  return 0;
}

int ExtractIPv6addressFromString(const char* text, uint8_t address[16], int* prefix, FILE* out) {
  if (text == nullptr || address == nullptr || prefix == nullptr) return -1;
  char copy[kStringInputLength + 1];
  std::snprintf(copy, sizeof(copy), "%s", text);
  // 64 is the prefix when no slash, or no digits after it, are given.
  int length = 64;
  char* slash = std::strchr(copy, '/');
  if (slash != nullptr) {
    *slash = '\0';
    const char* digits = slash + 1;
    if (*digits != '\0') {
      int value = 0;
      for (const char* d = digits; *d != '\0'; ++d) {
        // value is checked before each further digit so a long digit string cannot overflow int;
        // one past 1000 is refused.
        if (*d < '0' || *d > '9' || value > 1000) {
          if (out != nullptr) std::fprintf(out, "Prefix error? Try again!\n\r");
          return -1;
        }
        value = value * 10 + (*d - '0');
      }
      // Prefixes of 128 or more fall back to 64: "/200" gives 64, "/48" stays 48 and "/0" gives 0.
      length = value >= 128 ? 64 : value;
    }
  }
  uint8_t parsed[16];
  // The slash was cut off above, so inet_pton sees only the address part; address and prefix are
  // written only after it succeeds.
  if (inet_pton(AF_INET6, copy, parsed) != 1) {
    if (out != nullptr) std::fprintf(out, "Format error? Try again!\n\r");
    return -1;
  }
  std::memcpy(address, parsed, 16);
  *prefix = length;
  return 0;
}

int CompareIPs(const uint8_t* a, const uint8_t* b, int length) {
  // Missing pointers or a length of zero or less count as different.
  if (a == nullptr || b == nullptr || length <= 0) return 1;
  return std::memcmp(a, b, static_cast<size_t>(length)) == 0 ? 0 : 1;
}

int GetIPv4address(ConsoleStreams& io, uint8_t address[4]) {
  for (;;) {
    std::fprintf(io.out, "Enter an IP Address (%d.%d.%d.%d): ", address[0], address[1],
                 address[2], address[3]);
    char text[kStringInputLength + 1];
    // An empty line or end of input keeps the present address; a line that fails to parse has its
    // reason printed by the Extract call and the question is asked again.
    if (ReadConsoleLine(io, text, sizeof(text)) <= 0) return 0;
    uint8_t entered[4];
    if (ExtractIPv4addressFromString(text, entered, io.out) != 0) continue;
    std::fprintf(io.out, "Entered: %d.%d.%d.%d  ", entered[0], entered[1], entered[2], entered[3]);
    // The caller's address is overwritten only after y or Y.
    if (AreYouSure(io) == 0) return 0;
    std::memcpy(address, entered, 4);
    return 1;
  }
}

int GetIPv6address(ConsoleStreams& io, uint8_t address[16], int* prefix) {
  for (;;) {
    char present[INET6_ADDRSTRLEN];
    // An address inet_ntop cannot format is shown as an empty text.
    if (inet_ntop(AF_INET6, address, present, sizeof(present)) == nullptr) present[0] = '\0';
    std::fprintf(io.out, "Enter an IPv6 Address (%s/%d): ", present, *prefix);
    char text[kStringInputLength + 1];
    if (ReadConsoleLine(io, text, sizeof(text)) <= 0) return 0;
    uint8_t entered[16];
    // The typed prefix goes into length; *prefix keeps its value until the new address is
    // confirmed.
    int length = 64;
    if (ExtractIPv6addressFromString(text, entered, &length, io.out) != 0) continue;
    char shown[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, entered, shown, sizeof(shown));
    std::fprintf(io.out, "Entered: %s/%d  ", shown, length);
    if (AreYouSure(io) == 0) return 0;
    std::memcpy(address, entered, 16);
    *prefix = length;
    return 1;
  }
}
