// The firmware server's settings on arbitrary fwserv.conf text: the parser and the
// checks of the three keys. From known settings, every value taken must read back as
// the text it came from, every refused one must leave its setting and be named in a
// message that fits a log record.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_file.h"
#include "config/firmware_server.h"

namespace {

ConfigParamList g_list;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The first value of a key as the parser read it; null when absent.
const char* ValueOf(const char* key) {
  const int row = FindKeyInConfigList(&g_list, key);
  if (row < 0) return nullptr;
  const char* value = GetStringValueFromConfigList(&g_list, row, 0);
  return value != nullptr ? value : "";
}

bool Refused(const FirmwareServerProblems& problems, const char* key) {
  const std::string named = std::string("key ") + key + ":";
  for (int i = 0; i < problems.count; ++i) {
    if (std::strstr(problems.text[i], named.c_str()) != nullptr) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(kConfigBufferSize)) size = kConfigBufferSize;
  InitConfigFile(&g_list, kFirmwareServerFile, kFirmwareServerBackup, ftConfig);
  std::memcpy(g_list.inputBuffer, data, size);
  g_list.inputLength = static_cast<int32_t>(size);
  g_list.inputBuffer[size] = '\0';
  ParseConfigBuffer(&g_list);

  FirmwareServerSettings before;
  before.notify = true;
  before.haveAddress = true;
  before.address = htonl(0x0A000005);
  before.port = 4000;
  FirmwareServerSettings after = before;
  FirmwareServerProblems problems;
  ApplyFirmwareServerConfig(g_list, &after, &problems);

  Check(problems.count >= 0 && problems.count <= kFirmwareServerKeys);
  for (int i = 0; i < problems.count; ++i) {
    const char* text = problems.text[i];
    Check(std::memchr(text, '\0', sizeof problems.text[i]) != nullptr);
    Check(std::strlen(text) <= static_cast<size_t>(kFirmwareServerProblemLength));
    Check(std::strstr(text, "fwserv.conf") != nullptr);
  }

  const char* notify = ValueOf("notify");
  if (notify == nullptr || Refused(problems, "notify")) Check(after.notify == before.notify);

  const char* ip = ValueOf("serverIP");
  if (ip == nullptr || Refused(problems, "serverIP")) {
    Check(after.address == before.address);
  } else {
    char text[INET_ADDRSTRLEN];
    Check(inet_ntop(AF_INET, &after.address, text, sizeof text) != nullptr);
    Check(std::strcmp(text, ip) == 0);
  }

  const char* port = ValueOf("serverPort");
  if (port == nullptr || Refused(problems, "serverPort")) {
    Check(after.port == before.port);
  } else {
    Check(after.port != 0 && std::to_string(after.port) == port);
  }
  Check(after.haveAddress);
  return 0;
}
