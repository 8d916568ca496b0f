// modbusmap: prints the Modbus register map of sitemodbus as the Markdown document
// kept in doc/modbus-registers.md, from the server's own table.
//   modbusmap >doc/modbus-registers.md
#include <cstdio>
#include <cstring>

#include "sitemodbus/register_map.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fprintf(help ? stdout : stderr,
                 "Usage: modbusmap\n"
                 "Prints the register map of the Modbus TCP server (sitemodbus) as a Markdown\n"
                 "document: the address formula of every block, then every discrete input,\n"
                 "input register and holding register with its unit or values.\n");
    return help ? 0 : 2;
  }
  static char text[64 * 1024];
  const size_t needed = FormatRegisterList(text, sizeof text);
  if (needed > sizeof text) {
    std::fprintf(stderr, "modbusmap: the list needs %zu bytes, more than %zu\n", needed,
                 sizeof text);
    return 1;
  }
  std::fputs(text, stdout);
  return 0;
}
