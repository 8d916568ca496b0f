/*
 * Turns mail.conf text into the settings fields of an EmailMessage and keeps loaded copies of them
 * current. kMailKeys maps each key to a kind, an offset and a size in EmailMessage, so ApplyKey
 * can fill any field by walking the table. ApplyList runs every key over a scratch copy and writes
 * back only when all keys and the enable checks pass. ParseEmailSettings refuses overlong key
 * lines, feeds the text through the shared parser list g_list and calls ApplyList;
 * LoadEmailSettings first reads the file into that same list. RefreshEmailSettings compares a
 * copy's generation with g_generation, which is bumped when the common record asks for a reload.
 */
#include "mibagent/mail/mail_settings.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/db/shared_memory.h"
#include "common/log/handle_error.h"
#include "common/platform/site_root.h"
#include "common/records/common_records.h"
#include "config/config_file.h"

namespace {

// kWords: a text of several words (a header such as "Site Operators"), kept with single
// blanks between them.
enum class KeyKind { kEnable, kText, kWords, kPort };

// The keys of mail.conf and the field each fills. A missing text key leaves its field
// blank; a missing switch reads as disabled; the port is required once e-mail is on.
struct MailKey {
  // Name matched exactly, by length and bytes, against the first word of a line.
  const char* key;
  KeyKind kind;
  // Byte offset of the field inside EmailMessage and the bytes it spans; ApplyKey clears and fills
  // exactly this span.
  size_t offset;
  size_t size;
};

#define TEXT_FIELD(field) KeyKind::kText, offsetof(EmailMessage, field), sizeof(EmailMessage::field)
// Recipient n is row n of the to array, each row kMailFieldChars wide; toAddress3 gives n 2, so
// its offset is that of to plus 2 * kMailFieldChars.
#define RECIPIENT(n) KeyKind::kText, offsetof(EmailMessage, to) + (n) * kMailFieldChars, kMailFieldChars
const MailKey kMailKeys[] = {
    {"emailAlarms", KeyKind::kEnable, offsetof(EmailMessage, emailEnable), 1},
    {"SMTPserver", TEXT_FIELD(serverName)},
    {"SMTPport", KeyKind::kPort, offsetof(EmailMessage, serverPort), sizeof(uint16_t)},
    {"toAddress1", RECIPIENT(0)},
    {"toAddress2", RECIPIENT(1)},
    {"toAddress3", RECIPIENT(2)},
    {"toAddress4", RECIPIENT(3)},
    {"toAddress5", RECIPIENT(4)},
    {"fromAddress", TEXT_FIELD(fromAddress)},
    {"toHeader", KeyKind::kWords, offsetof(EmailMessage, toHeader), sizeof(EmailMessage::toHeader)},
    {"authentication", KeyKind::kEnable, offsetof(EmailMessage, authEnable), 1},
    {"serverUserid", TEXT_FIELD(userName)},
    {"serverPassword", TEXT_FIELD(password)},
    {"tlsEncryption", KeyKind::kEnable, offsetof(EmailMessage, tlsEnable), 1},
};
#undef TEXT_FIELD
#undef RECIPIENT
// Adding or removing a key changes the table's count, so this assertion has to change with it.
static_assert(sizeof(kMailKeys) / sizeof(kMailKeys[0]) == 14, "ten keys, five of them recipients");

// One list for the file: the parser's lists are large and share the process's buffers.
ConfigParamList g_list;
// Starts at 1, so a zero-initialized EmailSettingsCopy, with generation 0, does not match it.
uint32_t g_generation = 1;

// Returns false so callers can return it directly; the format's first %s is always the file name,
// followed by the key and the detail.
bool Fail(char* why, size_t whySize, const char* format, const char* key, const char* detail) {
  std::snprintf(why, whySize, format, kMailConfFile, key, detail);
  return false;
}

// Comparing the length first stops a key such as SMTPport from matching a longer word like
// SMTPportX; any other word gives null.
const MailKey* KnownKey(const char* word, size_t length) {
  for (const MailKey& k : kMailKeys) {
    if (std::strlen(k.key) == length && std::strncmp(k.key, word, length) == 0) return &k;
  }
  return nullptr;
}

// The parser keeps a line of more than 100 characters as text, not as a key: for one of
// ours that would silently blank a setting, so it is refused here.
bool NoOverlongKeyLine(const char* text, size_t length, char* why, size_t whySize) {
  // Walks the text line by line; the last line needs no newline, because start then steps past
  // length and ends the loop.
  size_t start = 0;
  while (start < length) {
    size_t end = start;
    while (end < length && text[end] != '\n') ++end;
    size_t first = start;
    while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
    size_t word = first;
    while (word < end && text[word] != ' ' && text[word] != '\t' && text[word] != '\r') ++word;
    const MailKey* key = KnownKey(text + first, word - first);
    // A line is measured from its start to just before the LF, leading blanks and any CR included;
    // comments and the lines of unknown keys are never refused.
    if (key != nullptr && end - start > static_cast<size_t>(kConfigTextLength)) {
      return Fail(why, whySize, "%s: %s: %s", key->key, "line longer than 100 characters");
    }
    start = end + 1;
  }
  return true;
}

bool ApplyKey(const ConfigParamList* list, const MailKey& k, EmailMessage* out, char* why,
              size_t whySize) {
  // out is ApplyList's scratch copy, so whatever is written here stays private until every key has
  // passed.
  char* field = reinterpret_cast<char*>(out) + k.offset;
  const int row = FindKeyInConfigList(list, k.key);
  // A missing key clears its field whatever its kind: texts become empty, switches disabled and
  // the port 0, which ApplyList refuses only when e-mail is enabled.
  if (row < 0) {
    if (k.kind == KeyKind::kText || k.kind == KeyKind::kWords) std::memset(field, 0, k.size);
    if (k.kind == KeyKind::kEnable) *field = 0;
    if (k.kind == KeyKind::kPort) std::memset(field, 0, k.size);
    return true;
  }
  // The header's words are the separate values the parser split the line into, joined with single
  // blanks, so "Site  Operators" is stored as "Site Operators".
  if (k.kind == KeyKind::kWords) {
    char words[kConfigTextLength + 1] = {};
    size_t used = 0;
    for (int i = 0; i < list->param[row].oldValues && i < kConfigMaxValues; ++i) {
      const char* word = GetStringValueFromConfigList(list, row, i);
      if (word == nullptr) continue;
      const int n = std::snprintf(words + used, sizeof(words) - used, "%s%s", used > 0 ? " " : "", word);
      if (n > 0) used += static_cast<size_t>(n);
      // Clamps used when snprintf reports more than the room left, so the length check below still
      // sees an overlong header as too long.
      if (used >= sizeof(words)) used = sizeof(words) - 1;
    }
    // The field must keep its terminator, so used has to stay below the field size.
    if (used >= k.size) return Fail(why, whySize, "%s: %s: %s", k.key, "value longer than 79 characters");
    std::memset(field, 0, k.size);
    std::memcpy(field, words, used);
    return true;
  }
  // Every other kind takes one value; several values mean the line had unquoted blanks, as in
  // "SMTPserver mail example net".
  if (list->param[row].oldValues > 1) {
    return Fail(why, whySize, "%s: %s: %s", k.key, "one value without spaces expected");
  }
  const char* value = GetStringValueFromConfigList(list, row, 0);
  // A key with no value is read as an empty text; for a switch, that fails the enabled or disabled
  // check below.
  if (value == nullptr) value = "";
  switch (k.kind) {
    case KeyKind::kWords:
    case KeyKind::kText:
      // A quoted value keeps its blanks; no server, address or login has any.
      if (std::strpbrk(value, " \t") != nullptr) {
        return Fail(why, whySize, "%s: %s: %s", k.key, "one value without spaces expected");
      }
      // The length must stay below k.size so the copy keeps a terminator; the memset then clears
      // whatever was left of the previous value.
      if (std::strlen(value) >= k.size) {
        return Fail(why, whySize, "%s: %s: %s", k.key,
                    "value longer than 79 characters");
      }
      std::memset(field, 0, k.size);
      std::memcpy(field, value, std::strlen(value));
      return true;
    case KeyKind::kEnable: {
      // The comparison ignores case, so "Enabled" and "DISABLE" are accepted; any other word is
      // refused rather than read as off.
      const bool on = strcasecmp(value, "enabled") == 0 || strcasecmp(value, "enable") == 0;
      const bool off = strcasecmp(value, "disabled") == 0 || strcasecmp(value, "disable") == 0;
      if (!on && !off) return Fail(why, whySize, "%s: %s: %s", k.key, "enabled or disabled expected");
      *field = on ? 1 : 0;
      return true;
    }
    case KeyKind::kPort: {
      const int32_t port = GetNumberValueFromConfigList(list, row, 0);
      // kConfigNoNumber marks a value that is not a number, such as "smtp"; 0 and 70000 both fail
      // the range check.
      if (port == kConfigNoNumber || port < 1 || port > 65535) {
        return Fail(why, whySize, "%s: %s: %s", k.key, "port number 1 to 65535 expected");
      }
      const uint16_t p = static_cast<uint16_t>(port);
      std::memcpy(field, &p, sizeof(p));
      return true;
    }
  }
  return true;
}

bool ApplyList(const ConfigParamList* list, EmailMessage* out, char* why, size_t whySize) {
  // Starts from the current settings, so fields that no key fills keep their values.
  EmailMessage next = *out;
  for (const MailKey& k : kMailKeys) {
    if (!ApplyKey(list, k, &next, why, whySize)) return false;
  }
  // These checks run after every key has been applied, so server and port lines count wherever
  // they stand; "emailAlarms enabled" with only "SMTPport 25" fails on SMTPserver.
  if (next.emailEnable != 0) {
    if (next.serverName[0] == '\0') {
      return Fail(why, whySize, "%s: %s: %s", "SMTPserver", "missing while emailAlarms is enabled");
    }
    if (next.serverPort == 0) {
      return Fail(why, whySize, "%s: %s: %s", "SMTPport", "missing while emailAlarms is enabled");
    }
  }
  std::memset(next.ccHeader, 0, sizeof(next.ccHeader));
  size_t used = 0;
  for (const char* recipient : next.to) {
    if (!MailRecipientSet(recipient) || used >= sizeof(next.ccHeader)) continue;
    const int n = std::snprintf(next.ccHeader + used, sizeof(next.ccHeader) - used, "%s;", recipient);
    if (n > 0) used += static_cast<size_t>(n);
  }
  next.maxBodyLen = kMailBodyChars;
  *out = next;
  return true;
}

}  // namespace

// True when any character before the terminator, within kMailFieldChars, is not a blank; an empty
// or all-blank field counts as unset.
bool MailRecipientSet(const char* recipient) {
  for (int i = 0; i < kMailFieldChars && recipient[i] != '\0'; ++i) {
    if (recipient[i] != ' ') return true;
  }
  return false;
}

int ParseEmailSettings(const char* text, size_t length, EmailMessage* out, char* why,
                       size_t whySize) {
  // The shared list is initialized before bufferSize is read; every call reuses it, so two parses
  // must not run at once.
  if (InitConfigFile(&g_list, kMailConfFile, kMailConfBackup, ftConfig) != 0) {
    Fail(why, whySize, "%s: %s%s", "", "cannot be opened");
    return -1;
  }
  if (length > static_cast<size_t>(g_list.bufferSize)) {
    Fail(why, whySize, "%s: %s%s", "", "longer than the configuration buffer");
    return -1;
  }
  // Refused before parsing, because the parser would keep such a line as text.
  if (!NoOverlongKeyLine(text, length, why, whySize)) return -1;
  std::memcpy(g_list.inputBuffer, text, length);
  g_list.inputBuffer[length] = '\0';  // the buffer has room for it past bufferSize
  g_list.inputLength = static_cast<int32_t>(length);
  ParseConfigBuffer(&g_list);
  // On failure why holds the reason and out is untouched, because ApplyList writes out last.
  return ApplyList(&g_list, out, why, whySize) ? 0 : -1;
}

int LoadEmailSettings(EmailMessage* out, char* why, size_t whySize) {
  char path[256];
  if (!platform::SitePath(kMailConfFile, path) || access(path, R_OK) != 0) {
    Fail(why, whySize, "%s: %s%s", "", "missing or unreadable");
    return -1;
  }
  if (InitConfigFile(&g_list, kMailConfFile, kMailConfBackup, ftConfig) != 0) return -1;
  // On success bytes is the length of the text the reader placed in inputBuffer.
  const int bytes = ReadConfigFile(&g_list);
  if (bytes < 0) {
    Fail(why, whySize, "%s: %s%s", "", "cannot be read");
    return -1;
  }
  if (g_list.fileTruncated != 0) {
    Fail(why, whySize, "%s: %s%s", "", "longer than the configuration buffer");
    return -1;
  }
  // Copied out of the shared buffer: ParseEmailSettings reuses it.
  static char text[kConfigBufferSize];
  std::memcpy(text, g_list.inputBuffer, static_cast<size_t>(bytes));
  return ParseEmailSettings(text, static_cast<size_t>(bytes), out, why, whySize);
}

void RefreshEmailSettings(EmailSettingsCopy* copy) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // The flag is cleared at once, so only the first copy refreshed after a request bumps the
  // generation; every other copy then finds its generation stale and reloads on its next call.
  if (SegmentAttached(cvm) && cvm->reinitializeEmailSettings == 1) {
    cvm->reinitializeEmailSettings = 0;
    ++g_generation;
  }
  // A loaded copy of the current generation is used as it is; a copy marked not loaded retries the
  // file on every call.
  if (copy->loaded && copy->generation == g_generation) return;
  // The same fault is reported once until it changes or the file is read well, not
  // once per alarm.
  static char lastReported[200];
  char why[200];
  // On failure LoadEmailSettings leaves copy->settings as they were, so the last good settings
  // stay in the struct even though loaded becomes false.
  if (LoadEmailSettings(&copy->settings, why, sizeof(why)) != 0) {
    if (std::strcmp(why, lastReported) != 0) {
      std::printf("RefreshEmailSettings() %s, previous settings kept\n\r", why);
      HandleError(-1, "Reading mail settings", why, "RefreshEmailSettings()");
      std::snprintf(lastReported, sizeof(lastReported), "%s", why);
    }
    copy->loaded = false;
    return;
  }
  // Clearing the last reason lets the same fault be reported again if it comes back after a good
  // read.
  lastReported[0] = '\0';
  copy->loaded = true;
  copy->generation = g_generation;
}
