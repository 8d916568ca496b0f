/*
 * Checks the notify, serverIP and serverPort values of a parsed fwserv.conf and copies each good
 * one into FirmwareServerSettings, while a bad one leaves its setting and adds a message to
 * FirmwareServerProblems. ReadFirmwareServerConfig loads the file through the ConfigParamList
 * functions and then runs ApplyFirmwareServerConfig. BuildRegistrationDatagram lays out the
 * fixed-size datagram from a MAC, the address text and the model and version strings, padded with
 * zero bytes.
 */
#include "config/firmware_server.h"

#include <cstdio>
#include <cstring>

#include "common/records/common_records.h"

namespace {

// The longest address text the datagram carries ("255.255.255.255" and room to spare,
// as the shared record holds it).
constexpr int kIpv4TextMax = 19;
static_assert(kRegistrationTextOffset == kRegistrationMacOffset + 6, "the text follows the MAC");
// 7 + 1 + 13 + 1 + 19 + 1 + 4 + 1 = 47 of the 60 bytes, counting the commas, the '<' and the
// terminator snprintf writes, with 13 and 4 as the model and version lengths.
static_assert(kRegistrationTextOffset + 1 + 13 + 1 + kIpv4TextMax + 1 + 4 + 1 <=
                  kRegistrationDatagramSize,
              "model, longest address and version fit the datagram");

void Refuse(FirmwareServerProblems* problems, const char* key, const char* value,
            const char* why) {
  // At most three messages are kept, one per key; any further one is dropped.
  if (problems->count >= kFirmwareServerKeys) return;
  // The value is cut to 24 characters and the whole message to the 120 characters of a log
  // record's text.
  std::snprintf(problems->text[problems->count++], sizeof problems->text[0],
                "%s, key %s: \"%.24s\" %s, previous setting kept", kFirmwareServerFile, key,
                value, why);
}

// Up to `max` decimal digits and nothing else, without leading zeros (which some
// readers take for octal); -1 otherwise.
long Decimal(const char* text, int max) {
  // A lone "0" passes this test; "080" does not.
  if (text[0] == '0' && text[1] != '\0') return -1;
  long value = 0;
  int digits = 0;
  for (; *text != '\0'; ++text, ++digits) {
    // Refused on the digit after max, so Decimal("123456", 5) is -1; "+80" fails on its sign.
    if (*text < '0' || *text > '9' || digits == max) return -1;
    value = value * 10 + (*text - '0');
  }
  // An empty text is refused as well, which covers a key with no value.
  return digits == 0 ? -1 : value;
}

// Four dotted decimal numbers of 0..255 and nothing else (no shorthand forms, no
// spaces, no leading zeros), in network byte order.
bool ParseDottedAddress(const char* text, uint32_t* address) {
  uint32_t host = 0;
  for (int part = 0; part < 4; ++part) {
    char number[4];
    int length = 0;
    while (*text >= '0' && *text <= '9' && length < 4) number[length++] = *text++;
    if (length == 0 || length > 3) return false;
    number[length] = '\0';
    const long value = Decimal(number, 3);
    if (value < 0 || value > 255) return false;
    host = host << 8 | static_cast<uint32_t>(value);
    // After each of the first three parts exactly one '.' must follow; "10.1" fails at the
    // terminator.
    if (part < 3 && *text++ != '.') return false;
  }
  // Text after the fourth part, such as ";reboot" or ".2", is refused.
  if (*text != '\0') return false;
  const uint8_t bytes[4] = {static_cast<uint8_t>(host >> 24), static_cast<uint8_t>(host >> 16),
                            static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)};
  std::memcpy(address, bytes, sizeof bytes);
  return true;
}

bool SameWord(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    // Only a is lowered, so b must be written in lower case; "Disable" matches "disable".
    const char lower = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    if (lower != *b) return false;
  }
  // Both must end together: "enable" does not match "enabled".
  return *a == *b;
}

// The first value of the key: null when the key is absent; "" when it has none.
const char* ValueOf(const ConfigParamList& list, const char* key) {
  const int row = FindKeyInConfigList(&list, key);
  if (row < 0) return nullptr;
  const char* value = GetStringValueFromConfigList(&list, row, 0);
  return value != nullptr ? value : "";
}

}  // namespace

void ApplyFirmwareServerConfig(const ConfigParamList& list, FirmwareServerSettings* settings,
                               FirmwareServerProblems* problems) {
  // Messages of an earlier call are discarded.
  problems->count = 0;
  if (const char* notify = ValueOf(list, "notify"); notify != nullptr) {
    if (SameWord(notify, "enable") || SameWord(notify, "enabled")) {
      settings->notify = true;
    } else if (SameWord(notify, "disable") || SameWord(notify, "disabled")) {
      settings->notify = false;
    } else {
      Refuse(problems, "notify", notify, "is neither enable nor disable");
    }
  }
  if (const char* ip = ValueOf(list, "serverIP"); ip != nullptr) {
    uint32_t address = 0;
    if (ParseDottedAddress(ip, &address)) {
      settings->address = address;
      settings->haveAddress = true;
    } else {
      Refuse(problems, "serverIP", ip, "is not a dotted IPv4 address");
    }
  }
  if (const char* port = ValueOf(list, "serverPort"); port != nullptr) {
    const long value = Decimal(port, 5);
    // Decimal allows five digits, so 99999 at most reaches here; this rejects 0 and 65536 to
    // 99999.
    if (value >= 1 && value <= 65535) {
      settings->port = static_cast<uint16_t>(value);
    } else {
      Refuse(problems, "serverPort", port, "is not a port number (1 to 65535)");
    }
  }
}

int ReadFirmwareServerConfig(ConfigParamList* list, FirmwareServerSettings* settings,
                             FirmwareServerProblems* problems) {
  // Cleared before reading, so a failed read returns no old messages.
  problems->count = 0;
  if (InitConfigFile(list, kFirmwareServerFile, kFirmwareServerBackup, ftConfig) != 0 ||
      DeconstructConfigFile(list, 0) != 0) {
    return -1;
  }
  ApplyFirmwareServerConfig(*list, settings, problems);
  return 0;
}

int BuildRegistrationDatagram(const uint8_t* mac, const uint8_t* ipv4, size_t ipv4Size,
                              uint8_t (&datagram)[kRegistrationDatagramSize]) {
  // Zeroing the whole datagram first gives the padding after the text.
  std::memset(datagram, 0, sizeof datagram);
  datagram[0] = '>';
  std::memcpy(datagram + kRegistrationMacOffset, mac, 6);
  char address[kIpv4TextMax + 1] = {};
  // The address stops at its terminator, at ipv4Size or at 19 bytes, whichever comes first, so a
  // 20-byte field without terminator keeps 19 characters.
  for (size_t i = 0; i < ipv4Size && i < static_cast<size_t>(kIpv4TextMax) && ipv4[i] != 0; ++i) {
    address[i] = static_cast<char>(ipv4[i]);
  }
  char* text = reinterpret_cast<char*>(datagram + kRegistrationTextOffset);
  const int length = std::snprintf(text, kRegistrationDatagramSize - kRegistrationTextOffset,
                                   ",%s,%s,%s<", kRegistrationModel, address, kFirmwareVersion);
  // snprintf returns the characters of the text, which the static_assert keeps within the buffer,
  // so this is the used length without the padding.
  return kRegistrationTextOffset + length;
}
