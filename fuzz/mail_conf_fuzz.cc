// The mail.conf reader on arbitrary text: it either takes the file, leaving every text
// field terminated and a usable port when e-mail is on, or refuses it with a reason
// that names the file, leaving the settings in use untouched byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mibagent/mail/mail_settings.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Terminated(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

EmailMessage g_settings;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const EmailMessage before = g_settings;
  char why[200];
  std::memset(why, 0x5c, sizeof(why));
  const int result =
      ParseEmailSettings(reinterpret_cast<const char*>(data), size, &g_settings, why, sizeof(why));
  Check(result == 0 || result == -1);
  if (result != 0) {
    Check(Terminated(why, sizeof(why)));
    Check(std::strstr(why, kMailConfFile) != nullptr);
    Check(std::memcmp(&before, &g_settings, sizeof(before)) == 0);
    return 0;
  }
  const EmailMessage& m = g_settings;
  Check(m.emailEnable == 0 || m.emailEnable == 1);
  Check(m.authEnable == 0 || m.authEnable == 1);
  Check(m.tlsEnable == 0 || m.tlsEnable == 1);
  Check(Terminated(m.serverName, sizeof(m.serverName)));
  Check(Terminated(m.toHeader, sizeof(m.toHeader)));
  Check(Terminated(m.ccHeader, sizeof(m.ccHeader)));
  Check(Terminated(m.userName, sizeof(m.userName)));
  Check(Terminated(m.password, sizeof(m.password)));
  Check(Terminated(m.fromAddress, sizeof(m.fromAddress)));
  for (const char* to : m.to) Check(Terminated(to, kMailFieldChars));
  if (m.emailEnable == 1) Check(m.serverPort != 0 && m.serverName[0] != '\0');
  Check(std::strchr(m.serverName, ' ') == nullptr);
  return 0;
}
