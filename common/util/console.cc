/*
 * Console helpers: line input with echo, hex dumps, IPv6 formatting and the physical memory total.
 * Lines end in "\n\r". The stdout versions forward to the ones that take a FILE*, which work on
 * any stream.
 */
#include "common/util/console.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>

int GetInputFrom(FILE* in, FILE* echo, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  int count = 0;
  // Keeps one byte for the terminator. A newline ends the line without being stored, and
  // characters beyond size - 1 stay unread in the stream.
  while (count < size - 1) {
    const int c = std::fgetc(in);
    if (c == EOF || c == '\n') break;
    if (echo != nullptr) std::fputc(c, echo);
    buffer[count++] = static_cast<char>(c);
  }
  if (echo != nullptr) std::fflush(echo);
  buffer[count] = '\0';
  // Returns the stored count: 0 for an empty line or an immediate EOF.
  return count;
}

int GetInput(char* buffer, int size) { return GetInputFrom(stdin, stdout, buffer, size); }

void CrLf() { std::printf("\n\r"); }

void ShowBufferTo(FILE* out, const void* address, int length) {
  if (address == nullptr) {
    std::fprintf(out, "ShowBuffer() Null pointer, Abort\n\r");
    return;
  }
  if (length < 0 || length > kShowBufferMax) {
    std::fprintf(out, "ShowBuffer() Size out of range, Abort\n\r");
    return;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(address);
  for (int line = 0; line < length; line += 16) {
    std::fprintf(out, "%04X  ", line);
    // A short last line is padded with three spaces per missing byte so its text column lines up.
    for (int i = line; i < line + 16; ++i) {
      if (i < length) {
        std::fprintf(out, "%02X ", bytes[i]);
      } else {
        std::fprintf(out, "   ");
      }
    }
    std::fprintf(out, " ");
    for (int i = line; i < line + 16 && i < length; ++i) {
      // Bytes that isprint rejects are shown as '.'.
      std::fputc(std::isprint(bytes[i]) ? bytes[i] : '.', out);
    }
    std::fprintf(out, "\n\r");
  }
}

void ShowBuffer(const void* address, int length, int wait) {
  ShowBufferTo(stdout, address, length);
  // Repeats ShowBufferTo's checks, so it waits only when the dump was not aborted.
  if (wait == 1 && address != nullptr && length >= 0 && length <= kShowBufferMax) {
    std::printf("ShowBuffer() Type any character to continue:");
    std::fflush(stdout);
    std::getchar();
  }
}

void FormatIPv6(char* text, size_t size, const uint8_t* address, int mode) {
  if (text == nullptr || size == 0) return;
  text[0] = '\0';
  if (address == nullptr) return;
  if (mode == 1) {
    char standard[INET6_ADDRSTRLEN];
    // Mode 1 gives the compressed inet_ntop form; the text stays empty if that call fails.
    if (inet_ntop(AF_INET6, address, standard, sizeof standard) != nullptr) {
      std::snprintf(text, size, "%s", standard);
    }
    return;
  }
  // Any other mode prints all eight groups in uppercase hex, 39 characters.
  std::snprintf(text, size, "%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X",
                address[0], address[1], address[2], address[3], address[4], address[5],
                address[6], address[7], address[8], address[9], address[10], address[11],
                address[12], address[13], address[14], address[15]);
}

int DisplayIPv6(const uint8_t* address, int mode) {
  // Large enough for the 39-character full form and its terminator.
  char text[INET6_ADDRSTRLEN + 8];
  FormatIPv6(text, sizeof text, address, mode);
  std::printf("%s", text);
  return 1;
}

uint64_t AvailableMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, which is reported as 0.
  if (pages < 0 || pageSize < 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}
