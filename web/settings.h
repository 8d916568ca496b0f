// The settings an administrator changes from the pages, each checked as a whole
// before anything is written, against the ranges the SNMP SETs enforce
// (common/model/settable_columns.h), and written the way a SET writes them: the same
// fields, the same update-required words, so main stores them. Passwords go into
// webPassword1/2 with writeNonvolatileDataFile raised; an IPv4 change is a request
// that main applies; a setup file is handed to the setup loader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "web/request_decode.h"

struct SettingResult {
  int status;  // HTTP status: 200 done, 400 refused (message says why), 404, 503
  char message[192];
};

// Parses a decimal reading in display units into the stored integer: "13.62" with
// divisor 100 is 1362. False for anything else (no exponent, at most as many
// decimals as the divisor has zeros, within -32768..32767).
bool ParseScaled(const char* text, int divisor, long* value);
// A whole decimal number within [min, max].
bool ParseWhole(const char* text, long min, long max, long* value);

// Fields: string, jar (a number, or "all" for every jar of the string; absent for the
// string's own voltage), property (voltage, temperature, admittanceChange or
// stringVoltage), hihi/hi/lo/lolo in display units, hihiOn/hiOn/loOn/loloOn (1 or 0).
// A field not given keeps its value.
SettingResult ApplyAlarmLimits(const RequestFields& fields);
// Fields: site (entity 1's alias), location.
SettingResult ApplySiteTexts(const RequestFields& fields);
// Fields: address, gateway, netmask, dhcp (1 or 0).
SettingResult ApplyIpv4Request(const RequestFields& fields);
// Fields: mode (on or off), timeout (minutes).
SettingResult ApplyMaintenance(const RequestFields& fields);
// Fields: which (user or administrator), password, confirm.
SettingResult ApplyPassword(const RequestFields& fields);
// Asks mibagent for a test mail with the present mail settings.
SettingResult RequestTestMail();
// Fields: the mail.conf keys the page offers; written through the shared config-file
// writer, then mibagent reads them again.
SettingResult ApplyMailSettings(const RequestFields& fields);
// The mail.conf values the page edits, as JSON members ("server":"...",...), for the
// settings page; nothing when the file cannot be read.
void WriteMailSettingsJson(class OutBuffer* out);
// A setup file's text: checked by the loader's own parser, then written under another
// name in the data directory and renamed to SETUP.CSV for the loader to apply.
SettingResult HandSetupFile(const char* text, size_t length);
