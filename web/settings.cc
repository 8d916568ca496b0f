/*
 * Turns web requests into changes of the controller's settings. Each Apply function reads named
 * request fields, checks every value before writing anything, and returns a SettingResult with an
 * HTTP-style status and a printable message: 400 for bad input, 404 for an unknown string or jar,
 * 409 for a request still pending, 503 for data not yet attached, and 500 or 507 for storage
 * failures. Most writes go into shared-memory records and are announced by bumping an update
 * counter or setting a request word for main or mibagent. Mail settings go through the shared
 * config-file writer, and an uploaded setup file is staged and then renamed into place.
 */
#include "web/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/maintenance_mode.h"
#include "common/model/settable_columns.h"
#include "common/platform/site_root.h"
#include "common/records/entity_records.h"
#include "common/util/address_text.h"
#include "config/config_file.h"
#include "config/network_config.h"
#include "config/passwords.h"
#include "config/setup_file.h"
#include "config/setup_loader.h"
#include "web/model_view.h"
#include "web/out_buffer.h"

namespace {

// The format attribute makes the compiler check each call's arguments. vsnprintf cuts a long
// message to the size of the message buffer.
SettingResult Result(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
SettingResult Result(int status, const char* format, ...) {
  SettingResult r{status, ""};
  va_list args;
  va_start(args, format);
  std::vsnprintf(r.message, sizeof r.message, format, args);
  va_end(args);
  return r;
}

// Refuses ASCII control bytes below 0x20 and DEL. Bytes from 0x80 up pass, so UTF-8 text is
// accepted.
bool Printable(const char* text) {
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c) {
    if (*c < 0x20 || *c == 0x7f) return false;
  }
  return true;
}

// "1"/"on"/"true" or "0"/"off"/"false"; -1 for anything else.
int Flag(const char* text) {
  // A missing field gives -1, the same as a wrong one. Callers that treat a missing field as
  // "leave unchanged" test for null first.
  if (text == nullptr) return -1;
  if (!std::strcmp(text, "1") || !std::strcmp(text, "on") || !std::strcmp(text, "true")) return 1;
  if (!std::strcmp(text, "0") || !std::strcmp(text, "off") || !std::strcmp(text, "false")) return 0;
  return -1;
}

// One alarm property a limits request may name. divisor is the scale of the stored integer: with
// 100, 12.34 V is stored as 1234. In each entry below exactly one of the two table pointers is
// set, and it decides whether the targets are jar rows or the string's own row.
struct LimitProperty {
  const char* name;   // the field's word
  const char* words;  // how the message names it
  int divisor;
  const char* unit;
  AnalogProperties** jarProperties;     // per jar row, or null
  AnalogProperties** stringProperties;  // per string row, or null
};

const LimitProperty kLimitProperties[] = {
    {"voltage", "jar voltage", 100, "V", &ptrZulBatBatteryVoltageAP, nullptr},
    {"temperature", "jar temperature", 1, "degC", &ptrZulBatBatteryTemperatureAP, nullptr},
    {"admittanceChange", "admittance change", 1, "%", &ptrZulBatBatteryCellCondChangeAP, nullptr},
    {"stringVoltage", "string voltage", 10, "V", nullptr, &ptrZulBatStringVoltageAP},
};

}  // namespace

// Accepts an optional sign followed by 1 to 9 digits. Nine digits stay below 2^31, so strtol
// cannot overflow before the range test. Example: "+042" with range 1..100 gives 42, while "12a",
// "-" and "" are refused and *value is left as it was.
bool ParseWhole(const char* text, long min, long max, long* value) {
  if (text == nullptr || *text == '\0') return false;
  const char* c = text;
  if (*c == '-' || *c == '+') ++c;
  if (*c == '\0') return false;
  for (const char* d = c; *d != '\0'; ++d) {
    if (*d < '0' || *d > '9') return false;
  }
  if (std::strlen(c) > 9) return false;
  const long v = std::strtol(text, nullptr, 10);
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

// Reads a decimal into a scaled integer without floating point. The decimals allowed are the zeros
// of the divisor (100 gives 2, 10 gives 1, 1 gives 0), missing decimals are padded, and the result
// must fit int16. Example with divisor 100 and "12.5": whole 12, fraction 5 with one decimal,
// padded to 50, giving 12 * 100 + 50 = 1250.
bool ParseScaled(const char* text, int divisor, long* value) {
  if (text == nullptr || *text == '\0' || divisor < 1) return false;
  const char* c = text;
  const bool negative = *c == '-';
  if (*c == '-' || *c == '+') ++c;
  long whole = 0, fraction = 0;
  int wholeDigits = 0, decimals = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    // Refusing a seventh whole digit keeps whole small before it is multiplied by the divisor.
    if (++wholeDigits > 6) return false;
    whole = whole * 10 + (*c - '0');
  }
  int allowed = 0;
  for (int d = divisor; d > 1; d /= 10) ++allowed;
  if (*c == '.') {
    ++c;
    for (; *c >= '0' && *c <= '9'; ++c) {
      if (++decimals > allowed) return false;
      fraction = fraction * 10 + (*c - '0');
    }
    // "5." with no digit after the point is refused here, and ".5" with no whole digit is refused
    // below.
    if (decimals == 0) return false;
  }
  if (*c != '\0' || wholeDigits == 0) return false;
  for (int d = decimals; d < allowed; ++d) fraction *= 10;
  long v = whole * divisor + fraction;
  if (negative) v = -v;
  if (v < -32768 || v > 32767) return false;
  *value = v;
  return true;
}

SettingResult ApplyAlarmLimits(const RequestFields& fields) {
  const char* propertyName = fields.Get("property");
  const LimitProperty* kind = nullptr;
  for (const LimitProperty& p : kLimitProperties) {
    if (propertyName != nullptr && std::strcmp(p.name, propertyName) == 0) kind = &p;
  }
  if (kind == nullptr)
    return Result(400, "no such alarm property '%s'", propertyName ? propertyName : "");
  // string must be a number from 1 to kMaxStrings and must also have a row. Either failure is
  // reported as 404, quoting the text as given.
  long stringNumber = 0;
  if (!ParseWhole(fields.Get("string"), 1, kMaxStrings, &stringNumber) ||
      StringRow(static_cast<int>(stringNumber)) == kNoRow) {
    return Result(404, "string '%s' does not exist",
                  fields.Get("string") ? fields.Get("string") : "");
  }
  // The new values, all checked before one is written.
  static const char* const kLimitFields[] = {"hihi", "hi", "lo", "lolo"};
  static const char* const kOnFields[] = {"hihiOn", "hiOn", "loOn", "loloOn"};
  static const int kEnableBits[] = {enableHIHI, enableHI, enableLO, enableLOLO};
  bool given[4] = {};
  long limits[4] = {};
  // -1 leaves an enable bit as it is; 1 sets it and 0 clears it in the write loop.
  int on[4] = {-1, -1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    const char* text = fields.Get(kLimitFields[i]);
    // An empty limit box counts as not given, so a form may post blanks for limits it leaves
    // alone. An on field that is present but empty fails Flag and is refused.
    if (text != nullptr && *text != '\0') {
      if (!ParseScaled(text, kind->divisor, &limits[i]) || limits[i] < kAnalogLimitMin ||
          limits[i] > kAnalogLimitMax) {
        // The message gives the allowed range in the property's unit, with as many decimals as the
        // divisor implies; divisor 100 prints two.
        char low[16], high[16];
        std::snprintf(low, sizeof low, "%.*f",
                      kind->divisor == 1    ? 0
                      : kind->divisor == 10 ? 1
                                            : 2,
                      static_cast<double>(kAnalogLimitMin) / kind->divisor);
        std::snprintf(high, sizeof high, "%.*f",
                      kind->divisor == 1    ? 0
                      : kind->divisor == 10 ? 1
                                            : 2,
                      static_cast<double>(kAnalogLimitMax) / kind->divisor);
        return Result(400, "%s %s limit '%s' is not a number from %s to %s %s", kind->words,
                      kLimitFields[i], text, low, high, kind->unit);
      }
      given[i] = true;
    }
    const char* flag = fields.Get(kOnFields[i]);
    if (flag != nullptr) {
      on[i] = Flag(flag);
      if (on[i] < 0)
        return Result(400, "%s: '%s' is neither 1 (on) nor 0 (off)", kOnFields[i], flag);
    }
  }
  // The properties it applies to: the string's own, one jar's, or every jar's.
  AnalogProperties* targets[kMaxJars];
  int count = 0;
  if (kind->stringProperties != nullptr) {
    // If the string segment is not attached, nothing is targeted, and the zero count of written
    // properties below becomes a 503.
    if (SegmentAttached(*kind->stringProperties)) {
      targets[count++] = &(*kind->stringProperties)[StringRow(static_cast<int>(stringNumber))];
    }
  } else {
    const char* jarText = fields.Get("jar");
    if (!SegmentAttached(*kind->jarProperties))
      return Result(503, "the jar properties are not set up yet");
    // "all" takes every jar ForEachJar yields for the string, stopping at kMaxJars so targets
    // cannot overflow. Any other text must be a jar number that has a row.
    if (jarText != nullptr && std::strcmp(jarText, "all") == 0) {
      ForEachJar(static_cast<int>(stringNumber),
                 [&](int, uint16_t row, const ZulBatJarDefinations&) {
                   if (count < kMaxJars) targets[count++] = &(*kind->jarProperties)[row];
                 });
    } else {
      long jar = 0;
      const uint16_t row = ParseWhole(jarText, 1, kMaxJars, &jar)
                               ? JarRow(static_cast<int>(stringNumber), static_cast<int>(jar))
                               : kNoRow;
      if (row == kNoRow)
        return Result(404, "string %ld has no jar '%s'", stringNumber, jarText ? jarText : "");
      targets[count++] = &(*kind->jarProperties)[row];
    }
  }
  int written = 0;
  for (int t = 0; t < count; ++t) {
    AnalogProperties* p = targets[t];
    // Properties not yet marked ready are skipped, not set up here; written counts only the
    // properties actually changed.
    if (p->usInitialized != kAnalogPropertyReady) continue;
    int16_t* fieldsOf[4] = {&p->intHIHI, &p->intHI, &p->intLO, &p->intLOLO};
    // The enable bits are edited in a copy of the stored value, so the bits of limits the request
    // does not name keep their state.
    int32_t enable = p->enumAnalogAlarmEnable;
    for (int i = 0; i < 4; ++i) {
      if (given[i]) *fieldsOf[i] = static_cast<int16_t>(limits[i]);
      if (on[i] == 1) enable |= kEnableBits[i];
      if (on[i] == 0) enable &= ~kEnableBits[i];
    }
    // A combination outside the enumeration's range is reduced to the known enable bits before it
    // is stored.
    if (enable < kAnalogEnableMin || enable > kAnalogEnableMax) enable &= enableAll;
    p->enumAnalogAlarmEnable = static_cast<AnalogEnable>(enable);
    ++p->usUpdateRequired;  // main stores the property in its data file
    ++written;
  }
  // Zero written covers a missing segment, "all" on a string with no jars, and targets that are
  // not ready yet.
  if (written == 0)
    return Result(503, "the %s property of string %ld is not set up yet", kind->words,
                  stringNumber);
  return Result(200, "%s limits of %d %s stored", kind->words, written,
                written == 1 ? "object" : "objects");
}

SettingResult ApplySiteTexts(const RequestFields& fields) {
  const char* site = fields.Get("site");
  const char* location = fields.Get("location");
  if (site == nullptr && location == nullptr) return Result(400, "give a site name or a location");
  const struct {
    const char* text;
    const char* words;
    const SettableColumn& column;
  } kTexts[] = {{site, "site name", kEntityAliasColumn}, {location, "location", kLocationColumn}};
  for (const auto& t : kTexts) {
    if (t.text == nullptr) continue;
    // The text must stay within the column's character limit and leave room for a terminator in
    // its byte field. The memset and memcpy below then store it zero-padded.
    if (std::strlen(t.text) > static_cast<size_t>(t.column.max) ||
        std::strlen(t.text) >= t.column.bytes) {
      return Result(400, "the %s is longer than %d characters", t.words,
                    static_cast<int>(t.column.max));
    }
    if (!Printable(t.text)) return Result(400, "the %s holds control characters", t.words);
  }
  EntityPhyDefinations* entity = nullptr;
  if (site != nullptr) {
    // The controller's own entity is the row indexed under key 1. An unattached index, a missing
    // key or a row out of range gives 503.
    const uint16_t row = SegmentAttached(ptrEntPhysicalTableIndex)
                             ? FindIndexedRow(ptrEntPhysicalTableIndex, 1)
                             : kNoRow;
    if (row == kNoRow || row >= kMaxEntities || !SegmentAttached(ptrEntityPhyObjects)) {
      return Result(503, "the controller's entity is not set up yet");
    }
    entity = &ptrEntityPhyObjects[row];
  }
  // Both texts and both segments are checked before anything is stored, so a missing agent segment
  // leaves the site name unchanged as well.
  if (location != nullptr && !SegmentAttached(ptrZulBatAgentObjects))
    return Result(503, "the battery agent is not set up yet");
  if (entity != nullptr) {
    std::memset(entity->entPhysicalAlias, 0, sizeof entity->entPhysicalAlias);
    std::memcpy(entity->entPhysicalAlias, site, std::strlen(site));
    ++entity->usEntPhysicalUpdateRequired;
  }
  if (location != nullptr) {
    ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
    std::memset(agent.cZulBatLocation, 0, sizeof agent.cZulBatLocation);
    std::memcpy(agent.cZulBatLocation, location, std::strlen(location));
    ++agent.usZulBatUpdateRequired;
  }
  return Result(200, "stored");
}

SettingResult ApplyIpv4Request(const RequestFields& fields) {
  // A missing dhcp field means static addressing. "on" and "true" are accepted as well as 1.
  const int dhcp = Flag(fields.Get("dhcp") ? fields.Get("dhcp") : "0");
  if (dhcp < 0) return Result(400, "DHCP must be 1 (on) or 0 (off)");
  static const char* const kNames[] = {"address", "gateway", "netmask"};
  uint32_t values[3] = {};
  // A value that is skipped stays 0 in values[], and that 0 is what ParseIpv4Request and main
  // receive. The netmask can never be left out.
  for (int i = 0; i < 3; ++i) {
    const char* text = fields.Get(kNames[i]);
    if (text == nullptr || *text == '\0') {
      if (dhcp == 1 && i < 2) continue;  // DHCP gives address and gateway
      if (i == 1) continue;              // no gateway: 0.0.0.0
      return Result(400, "the %s is missing", kNames[i]);
    }
    if (!ParseIpv4Text(text, &values[i])) {
      return Result(400, "%s '%s' is not a dotted IPv4 address such as 192.168.1.20", kNames[i],
                    text);
    }
  }
  Ipv4Request request;
  char reason[96] = "";
  // ParseIpv4Request checks the three values together with DHCP and fills request with the texts
  // quoted in the reply. Its reason text is returned as a 400.
  if (ParseIpv4Request(values[0], values[1], values[2], dhcp, &request, reason, sizeof reason) !=
      0) {
    return Result(400, "%s", reason);
  }
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (!SegmentAttached(cvm)) return Result(503, "the database is not there");
  // While updateIpv4 still holds 85 the earlier request stands. A new one is refused with 409
  // instead of overwriting words main may be reading.
  if (cvm->updateIpv4 == 85) return Result(409, "an IPv4 change is already waiting for main");
  // The words first, the request word last: main reads them once it sees 85.
  cvm->newIpv4IP = values[0];
  cvm->newIpv4GW = values[1];
  cvm->newIpv4NM = values[2];
  cvm->newIpv4DHCP = static_cast<char>(dhcp);
  cvm->updateIpv4 = 85;
  return Result(200,
                "IPv4 change requested: address %s gateway %s netmask %s, DHCP %s; the controller "
                "restarts with it",
                request.address, request.gateway, request.netmask, request.dhcp);
}

SettingResult ApplyMaintenance(const RequestFields& fields) {
  const char* mode = fields.Get("mode");
  const int on = Flag(mode);
  // A missing mode keeps the current mode, because Flag gives -1. A mode that is present but not a
  // flag word is refused.
  if (mode != nullptr && on < 0) return Result(400, "maintenance mode must be on or off");
  long timeout = -1;
  const char* timeoutText = fields.Get("timeout");
  if (timeoutText != nullptr && *timeoutText != '\0' &&
      !ParseWhole(timeoutText, kMaintenanceTimeoutMin, kMaintenanceTimeoutMax, &timeout)) {
    return Result(400, "the maintenance timeout '%s' is not a number of minutes from %u to %u",
                  timeoutText, kMaintenanceTimeoutMin, kMaintenanceTimeoutMax);
  }
  if (!SegmentAttached(ptrZulBatAgentObjects))
    return Result(503, "the battery agent is not set up yet");
  ZulBatAgentDefinations& agent = *ptrZulBatAgentObjects;
  if (timeout >= 0) agent.usZulBatMaintenanceTimeoutTime = static_cast<uint16_t>(timeout);
  if (on >= 0) agent.ucZulBatMaintenanceMode = on == 1 ? kMaintenanceOn : kMaintenanceOff;
  // With neither field given nothing changes, but the update counter is still bumped and the reply
  // reports the stored mode and timeout.
  ++agent.usZulBatUpdateRequired;
  return Result(200, "maintenance mode %s, timeout %u minutes",
                agent.ucZulBatMaintenanceMode == kMaintenanceOn ? "on" : "off",
                agent.usZulBatMaintenanceTimeoutTime);
}

SettingResult ApplyPassword(const RequestFields& fields) {
  const char* which = fields.Get("which");
  const char* password = fields.Get("password");
  const char* confirm = fields.Get("confirm");
  const char* key = nullptr;
  if (which != nullptr && std::strcmp(which, "user") == 0) key = kUserPasswordKey;
  if (which != nullptr && std::strcmp(which, "administrator") == 0) key = kAdministratorPasswordKey;
  if (key == nullptr) return Result(400, "say which password: user or administrator");
  if (password == nullptr || *password == '\0') return Result(400, "the new password is empty");
  if (confirm == nullptr || std::strcmp(password, confirm) != 0)
    return Result(400, "the two entries differ");
  // The limit is kWebPasswordLength bytes, checked before the text is copied into the setting's
  // string value.
  if (std::strlen(password) > static_cast<size_t>(kWebPasswordLength)) {
    return Result(400, "the password is longer than %d characters", kWebPasswordLength);
  }
  if (!Printable(password)) return Result(400, "the password holds control characters");
  // The same pseudo file the console editor saves through: main stores the settings.
  static ConfigParamList list;
  // GetPasswords fills the list. The new text goes into newValue[0] of the chosen key's row and is
  // marked valid; a SavePasswords result other than 1 is reported as 500.
  if (GetPasswords(&list) != 0) return Result(503, "the controller settings are not there");
  const int row = FindKeyInConfigList(&list, key);
  if (row < 0) return Result(503, "the controller settings are not there");
  Value& v = list.param[row].newValue[0];
  std::snprintf(v.stringValue, sizeof v.stringValue, "%s", password);
  v.valueType = vt_string;
  v.valid = 1;
  if (SavePasswords(&list) != 1) return Result(500, "the password could not be stored");
  return Result(200, "the %s password is changed", which);
}

SettingResult RequestTestMail() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (!SegmentAttached(cvm)) return Result(503, "the database is not there");
  // State 1 is a request mibagent has not yet answered. Any other state allows a new request.
  if (cvm->uiTestEmailState == 1) return Result(409, "a test mail is already on its way");
  cvm->uiTestEmailState = 1;  // requested: mibagent sends it and says how it went
  return Result(200, "test mail requested");
}

namespace {

// The mail.conf keys the page edits, with what mibagent's reader accepts of each:
// one word without blanks, shorter than its 80-character field.
enum class MailValue { kEnable, kPort, kHost, kAddress };
struct MailField {
  const char* field;  // the request's name
  const char* key;    // the key in mail.conf
  MailValue kind;
};
const MailField kMailFields[] = {
    {"enabled", "emailAlarms", MailValue::kEnable}, {"server", "SMTPserver", MailValue::kHost},
    {"port", "SMTPport", MailValue::kPort},         {"to", "toAddress1", MailValue::kAddress},
    {"from", "fromAddress", MailValue::kAddress},
};
// 79 characters plus the terminator fill the 80-character field.
constexpr size_t kMailValueMax = 79;

// Checks one value and writes the text to store into text. The enable flag becomes "enabled" or
// "disabled", and a port is rewritten as plain digits ("+025" becomes "25"); hosts and addresses
// are copied as given. A host may hold only letters, digits, dots and hyphens. An address needs
// exactly one '@' with text on both sides, and no blanks, control or non-ASCII bytes, quotes,
// commas or angle brackets.
bool MailValueOk(const MailField& f, const char* value, char* text, size_t size) {
  long port = 0;
  switch (f.kind) {
    case MailValue::kEnable: {
      const int on = Flag(value);
      if (on < 0) return false;
      std::snprintf(text, size, "%s", on == 1 ? "enabled" : "disabled");
      return true;
    }
    case MailValue::kPort:
      if (!ParseWhole(value, 1, 65535, &port)) return false;
      std::snprintf(text, size, "%ld", port);
      return true;
    case MailValue::kHost:
      // value is never null here, because ApplyMailSettings skips fields that are not given.
      if (*value == '\0' || std::strlen(value) > kMailValueMax) return false;
      for (const char* c = value; *c != '\0'; ++c) {
        if (std::strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-", *c) ==
            nullptr)
          return false;
      }
      break;
    case MailValue::kAddress: {
      const char* at = std::strchr(value, '@');
      if (at == nullptr || at == value || at[1] == '\0' || std::strchr(at + 1, '@') != nullptr)
        return false;
      if (std::strlen(value) > kMailValueMax) return false;
      for (const unsigned char* c = reinterpret_cast<const unsigned char*>(value); *c != '\0';
           ++c) {
        if (*c <= 0x20 || *c >= 0x7f || *c == '"' || *c == ',' || *c == '<' || *c == '>')
          return false;
      }
      break;
    }
  }
  std::snprintf(text, size, "%s", value);
  return true;
}

}  // namespace

// Appends each edited key as ,"name":value under its request-field name, so it continues a JSON
// object the caller has already opened with at least one member. If there is no mail entry or the
// file cannot be parsed, nothing is appended.
void WriteMailSettingsJson(OutBuffer* out) {
  const ConfigFileEntry* entry = FindConfigFile("mail");
  static ConfigParamList list;
  if (entry == nullptr) return;
  InitConfigFile(&list, entry->fileName, entry->backupName, ftConfig);
  if (DeconstructConfigFile(&list, 0) < 0) return;
  for (const MailField& f : kMailFields) {
    char value[kConfigTextLength + 1] = "";
    GetConfigString(&list, f.key, value);
    out->Appendf(",\"%s\":", f.field);
    out->AppendJsonString(value);
  }
}

SettingResult ApplyMailSettings(const RequestFields& fields) {
  // One checked text per known field. Every accepted value is non-empty, so an empty slot marks a
  // field the request did not give.
  char texts[sizeof kMailFields / sizeof kMailFields[0]][kMailValueMax + 1] = {};
  int given = 0;
  for (size_t i = 0; i < sizeof kMailFields / sizeof kMailFields[0]; ++i) {
    const char* value = fields.Get(kMailFields[i].field);
    if (value == nullptr) continue;
    if (!MailValueOk(kMailFields[i], value, texts[i], sizeof texts[i])) {
      return Result(400, "%s '%s' is not a valid %s", kMailFields[i].key, value,
                    kMailFields[i].kind == MailValue::kPort      ? "port (1 to 65535)"
                    : kMailFields[i].kind == MailValue::kEnable  ? "choice (1 enabled, 0 disabled)"
                    : kMailFields[i].kind == MailValue::kAddress ? "mail address"
                                                                 : "host name or address");
    }
    ++given;
  }
  if (given == 0) return Result(400, "no mail setting given");
  // The shared config-file writer: the old file is kept as a backup, comments and
  // other keys stay, and another writer at the file makes this one wait or give up.
  const ConfigFileEntry* entry = FindConfigFile("mail");
  static ConfigParamList list;
  if (entry == nullptr) return Result(500, "mail.conf is not among the configuration files");
  InitConfigFile(&list, entry->fileName, entry->backupName, ftConfig);
  DeconstructConfigFile(&list, 0);
  for (size_t i = 0; i < sizeof kMailFields / sizeof kMailFields[0]; ++i) {
    // Only given fields are set, and a key missing from the file is appended. Any failure here
    // returns before ReconstructConfigFile, so the file is not rewritten.
    if (texts[i][0] == '\0') continue;
    int row = FindKeyInConfigList(&list, kMailFields[i].key);
    if (row < 0) row = AddConfigKey(&list, kMailFields[i].key);
    if (row < 0 || SetConfigValue(&list, row, 0, texts[i]) != 0) {
      return Result(500, "mail.conf cannot take %s; nothing written", kMailFields[i].key);
    }
  }
  // kConfigBusy means another writer holds the file; any other non-zero result is a write failure.
  const int written = ReconstructConfigFile(&list);
  if (written == kConfigBusy)
    return Result(503, "mail.conf is being rewritten by another writer; try again");
  if (written != 0) return Result(507, "mail.conf could not be written");
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // Without shared memory the file is still written, but mibagent is not told to read it again.
  if (SegmentAttached(cvm)) cvm->reinitializeEmailSettings = 1;  // mibagent reads it again
  return Result(200, "mail settings stored");
}

SettingResult HandSetupFile(const char* text, size_t length) {
  if (length == 0) return Result(400, "the setup file is empty");
  if (length > kSetupFileMaxBytes)
    return Result(413, "the setup file is larger than %zu bytes", kSetupFileMaxBytes);
  // The upload is copied into a static, terminated buffer for the parser, so calls must not
  // overlap.
  static char copy[kSetupFileMaxBytes + 1];
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  static SetupSettings settings;
  static SetupReport report;
  // The report is reset on each call so problems from an earlier upload do not carry over. Only
  // the first problem is quoted when the file is refused.
  report = SetupReport{};
  if (ParseSetupFile(copy, length, &settings, &report) != 0) {
    const char* why = report.count > 0 ? report.problems[0].text : "it is not a setup file";
    return Result(400, "the setup file is refused: %s", why);
  }
  char staged[256], final[256];
  if (!platform::SitePath("/home/admin/data/SETUP.UPLOAD", staged) ||
      !platform::SitePath("/home/admin/data/SETUP.CSV", final)) {
    return Result(500, "the data directory path is too long");
  }
  // The file is first written under the staging name. The loop repeats short writes and stops on
  // an error or a write of zero bytes.
  const int fd = open(staged, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Result(500, "the setup file cannot be written: %s", std::strerror(errno));
  size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fd, copy + done, length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // fsync comes before the rename so the file's bytes are on disk before it can appear under the
  // final name.
  const bool synced = done == length && fsync(fd) == 0;
  close(fd);
  // The loader takes only a whole file: it appears under its name in one rename.
  if (!synced || rename(staged, final) != 0) {
    // errno is saved before unlink, which may change it. The staging file is removed after any
    // failure.
    const int error = errno;
    unlink(staged);
    return Result(507, "the setup file could not be stored: %s", std::strerror(error));
  }
  return Result(200,
                "setup file handed to the loader (%zu bytes, %d remarks); it is applied once the "
                "controller is ready",
                length, report.count);
}
