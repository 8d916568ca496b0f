// The firmware server's settings (fwserv.conf: "notify", "serverIP", "serverPort") and
// the registration datagram main sends it, so that a server can list the controllers
// it may update.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/config_file.h"

constexpr const char* kFirmwareServerFile = "/home/admin/conf/fwserv.conf";
constexpr const char* kFirmwareServerBackup = "/home/admin/conf/backup/fwserv.conf";

struct FirmwareServerSettings {
  bool notify = false;
  bool haveAddress = false;  // a serverIP has been read
  uint32_t address = 0;      // network byte order
  uint16_t port = 0;         // 0 until a serverPort has been read
};

// One refused value per key at most.
constexpr int kFirmwareServerKeys = 3;
constexpr int kFirmwareServerProblemLength = 120;  // a log record's text
struct FirmwareServerProblems {
  int count = 0;
  char text[kFirmwareServerKeys][kFirmwareServerProblemLength + 1] = {};
};

// Takes the keys of a parsed fwserv.conf into `settings`. A good value replaces the
// setting; a bad one (a word other than enable/disable, an address that is not four
// dotted decimal numbers, a port outside 1..65535, a key without value) leaves the
// setting as it was and is described in `problems`, naming file and key. A missing key
// leaves its setting alone.
void ApplyFirmwareServerConfig(const ConfigParamList& list, FirmwareServerSettings* settings,
                               FirmwareServerProblems* problems);

// Reads fwserv.conf (below the site root) through `list` and applies it. A missing
// file changes nothing. 0, or -1 when the file cannot be read.
int ReadFirmwareServerConfig(ConfigParamList* list, FirmwareServerSettings* settings,
                             FirmwareServerProblems* problems);

// Registration datagram: '>', the MAC (first octet first), ",<model>,<ipv4>,<version><"
// and zero bytes up to its fixed size.
constexpr int kRegistrationDatagramSize = 60;
constexpr int kRegistrationMacOffset = 1;
constexpr int kRegistrationTextOffset = 7;
constexpr const char* kRegistrationModel = "ZUL-Dranel-XC";
// `ipv4` is the shared record's address text: at most `ipv4Size` bytes, cut at its
// terminator. Returns the bytes of text and markers written (without the padding).
int BuildRegistrationDatagram(const uint8_t* mac, const uint8_t* ipv4, size_t ipv4Size,
                              uint8_t (&datagram)[kRegistrationDatagramSize]);
