// siteconf: reads and changes the controller's key-and-value configuration files (network,
// time zone, firmware server, e-mail, resolver, interfaces) below the site root, with
// the same parser, backups and rewrite as the firmware.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/platform/site_root.h"
#include "config/config_file.h"
#include "config/config_menu.h"
#include "config/console_input.h"

namespace {

// The list of FILE names is printed from kConfigFiles, so it follows that table whenever it
// changes.
void Usage(FILE* out) {
  std::fprintf(
      out,
      "Usage: siteconf show FILE               the keys and values of FILE\n"
      "       siteconf get FILE KEY            the values of KEY (exit 1 when missing)\n"
      "       siteconf set FILE KEY VALUE...   set the values of KEY (added when missing);\n"
      "                                        the old file is kept as a numbered backup\n"
      "       siteconf edit FILE               the console menu editor\n"
      "       siteconf --help\n"
      "Options (before the command): --root DIR  the site root (default: $SITE_ROOT,\n"
      "                                          else run/site when it exists)\n"
      "FILE is one of:");
  for (int i = 0; i < kConfigFileCount; ++i) std::fprintf(out, " %s", kConfigFiles[i].shortName);
  std::fprintf(
      out,
      "\nThe files are taken below the site root: ipv4 is <root>/home/admin/conf/ipv4.conf,\n"
      "resolv <root>/etc/resolv.conf; backups go to <root>/home/admin/conf/backup.\n");
}

// Opens and parses the file of a short name; null (reported) for an unknown name.
std::unique_ptr<ConfigParamList> Load(const char* shortName) {
  // An unknown short name is reported here together with the usage text; callers turn the null
  // result into exit status 2.
  const ConfigFileEntry* entry = FindConfigFile(shortName);
  if (entry == nullptr) {
    std::fprintf(stderr, "siteconf: no configuration file '%s'\n", shortName);
    Usage(stderr);
    return nullptr;
  }
  std::unique_ptr<ConfigParamList> list(new ConfigParamList);
  // The list is set up with the file's name and backup name before it is parsed, and it is
  // returned only after both calls.
  InitConfigFile(list.get(), entry->fileName, entry->backupName, ftConfig);
  DeconstructConfigFile(list.get(), 0);
  return list;
}

// Only slots marked valid are printed, each after a single space, and the loop stops at whichever
// is smaller, oldValues or kConfigMaxValues; with valid values "a" and "c" in slots 0 and 2 the
// output is "a c".
void PrintValues(const ConfigParamList& list, int row) {
  const ConfigParameter& p = list.param[row];
  for (int i = 0; i < p.oldValues && i < kConfigMaxValues; ++i) {
    if (p.oldValue[i].valid != 0) std::printf("%s%s", i > 0 ? " " : "", p.oldValue[i].stringValue);
  }
}

int Show(const char* shortName) {
  auto list = Load(shortName);
  if (!list) return 2;
  char path[512];
  platform::SitePath(list->readFileName, path);
  // The header is singular for one key ("1 key") and plural otherwise, and it warns when the
  // parser cut the file.
  std::printf(
      "%s: %d key%s, %d bytes%s\n", path, list->keys, list->keys == 1 ? "" : "s", list->inputLength,
      list->fileTruncated != 0 ? " (cut: the file is longer, it will not be rewritten)" : "");
  for (int row = 0; row < list->keys; ++row) {
    std::printf("  %-22s ", list->param[row].paramKey);
    PrintValues(*list, row);
    std::printf("\n");
  }
  return 0;
}

// Exit status is 2 for an unknown file, 1 for a missing key and 0 once the values are printed.
int Get(const char* shortName, const char* key) {
  auto list = Load(shortName);
  if (!list) return 2;
  const int row = FindKeyInConfigList(list.get(), key);
  if (row < 0) {
    std::fprintf(stderr, "siteconf: no key '%s' in %s\n", key, list->readFileName);
    return 1;
  }
  PrintValues(*list, row);
  std::printf("\n");
  return 0;
}

// The value count is checked before the file is loaded, so a call with too many values reads
// nothing and exits with 2.
int Set(const char* shortName, const char* key, int count, char** values) {
  if (count > kConfigMaxValues) {
    std::fprintf(stderr, "siteconf: at most %d values\n", kConfigMaxValues);
    return 2;
  }
  auto list = Load(shortName);
  if (!list) return 2;
  int row = FindKeyInConfigList(list.get(), key);
  // A missing key is added; only when that fails too does the command stop.
  if (row < 0) row = AddConfigKey(list.get(), key);
  if (row < 0) {
    std::fprintf(stderr, "siteconf: cannot add key '%s' to %s\n", key, list->readFileName);
    return 1;
  }
  // Slots below count take the new values; a valid old slot above them is overwritten with a
  // single space; an empty slot above them is left alone. Setting one value on a key that had
  // three writes slot 0 and blanks slots 1 and 2.
  for (int i = 0; i < kConfigMaxValues; ++i) {
    // Room for the value plus two quotes and the terminator.
    char text[kConfigTextLength + 3];
    if (i < count) {
      // A value of several words stays one value in quotes.
      const bool quote = std::strchr(values[i], ' ') != nullptr && values[i][0] != '"';
      const int n = std::snprintf(text, sizeof(text), quote ? "\"%s\"" : "%s", values[i]);
      // A value too long for the buffer is cut to kConfigTextLength + 1 characters rather than
      // refused.
      if (n < 0 || static_cast<size_t>(n) >= sizeof(text)) text[kConfigTextLength + 1] = '\0';
    } else if (list->param[row].oldValue[i].valid != 0) {
      std::snprintf(text, sizeof(text), " ");  // drops an old value beyond the new ones
    } else {
      continue;
    }
    // A refusal returns before ReconstructConfigFile, so the file on disk is not rewritten.
    if (SetConfigValue(list.get(), row, i, text) != 0) {
      std::fprintf(stderr, "siteconf: value %d of '%s' refused, %s left unchanged\n", i + 1, key,
                   list->readFileName);
      return 1;
    }
  }
  // Any nonzero result exits with 1; only kConfigBusy gets its own message, since retrying can
  // succeed.
  const int written = ReconstructConfigFile(list.get());
  if (written == kConfigBusy) {
    std::fprintf(stderr, "siteconf: %s is being rewritten by another writer, try again\n",
                 list->readFileName);
  }
  return written == 0 ? 0 : 1;
}

// The menu editor runs to its end and the command always exits with 0.
int Edit(const char* shortName) {
  auto list = Load(shortName);
  if (!list) return 2;
  ConsoleStreams io = StandardConsole();
  DisplayConfigFile(list.get(), io);
  return 0;
}

// This is a tool of the simulated site: it never edits this machine's own /etc.
bool ChooseSiteRoot(const char* root) {
  // Precedence: --root, then a non-empty SITE_ROOT, then run/site relative to the current
  // directory; without any of these the command stops.
  if (root != nullptr) {
    setenv("SITE_ROOT", root, 1);
  } else if (getenv("SITE_ROOT") == nullptr || getenv("SITE_ROOT")[0] == '\0') {
    struct stat st;
    if (stat("run/site", &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "siteconf: no site root: give --root DIR or set SITE_ROOT\n");
      return false;
    }
    setenv("SITE_ROOT", "run/site", 1);
  }
  // Fails when the root still reads as empty after reloading.
  platform::ReloadSiteRoot();  // the root may have been read before it was set
  return platform::SiteRoot()[0] != '\0';
}

}  // namespace

// --help anywhere on the line wins over every other argument.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
  }
  const char* root = nullptr;
  // --root is recognised only as the very first argument; the remaining arguments are shifted so
  // that argv[1] is always the command.
  if (argc >= 3 && std::strcmp(argv[1], "--root") == 0) {
    root = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  // The root is fixed before any file name is resolved below it.
  if (!ChooseSiteRoot(root)) return 2;
  // Run by hand or by a script: waiting a little longer than a daemon does for the
  // other writers of the file is fine.
  SetConfigLockWait(10000);
  // Each command needs an exact argument count, except set, which needs at least one value; any
  // other form prints usage and exits with 2.
  if (argc == 3 && std::strcmp(argv[1], "show") == 0) return Show(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "get") == 0) return Get(argv[2], argv[3]);
  if (argc >= 5 && std::strcmp(argv[1], "set") == 0)
    return Set(argv[2], argv[3], argc - 4, argv + 4);
  if (argc == 3 && std::strcmp(argv[1], "edit") == 0) return Edit(argv[2]);
  Usage(stderr);
  return 2;
}
