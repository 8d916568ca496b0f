/*
 * Builds getopt_long's long-option table and short-option string from a daemon's own DaemonOption
 * list plus the common help, version and (only for a detaching daemon) foreground options, then
 * walks argv and passes each own option to its apply hook. An option is found again by its code:
 * its short letter, or kLongOnlyBase plus its index when it has none. Help and version print to
 * out and stop at once. An unknown option, a missing or refused argument, or a leftover operand
 * prints to err and yields status 2. PrintDaemonUsage lists the options in one order for both
 * streams.
 */
#include <getopt.h>

#include <cstring>

#include "common/daemon/daemon_frame.h"

namespace {

// getopt_long codes of the options without a short name.
constexpr int kVersionCode = 0x1000;
// Above every char value, so a long-only code never equals a short letter or kVersionCode; the
// second own option without a short name gets 0x2001.
constexpr int kLongOnlyBase = 0x2000;
constexpr int kCommonOptions = 3;  // help, version, foreground
constexpr int kUsageColumn = 26;

int CodeOf(const DaemonOption& option, int index) {
  return option.shortName != 0 ? option.shortName : kLongOnlyBase + index;
}

void PrintOptionLine(FILE* out, char shortName, const char* longName, const char* argument,
                     const char* help) {
  // "  -f, --foreground", "      --version", "  -k LIST": the long names line up.
  char names[96];
  // For 'k', "keys" and "LIST" this builds "  -k, --keys LIST", which is then padded to
  // kUsageColumn before the help text.
  int used = shortName != 0 ? std::snprintf(names, sizeof names, "  -%c", shortName)
                            : std::snprintf(names, sizeof names, "    ");
  if (longName != nullptr) {
    used += std::snprintf(names + used, sizeof names - used, "%s--%s",
                          shortName != 0 ? ", " : "  ", longName);
  }
  if (argument != nullptr && used < static_cast<int>(sizeof names)) {
    std::snprintf(names + used, sizeof names - used, " %s", argument);
  }
  std::fprintf(out, "%-*s %s\n", kUsageColumn, names, help);
}

// Returns 2 so callers can put the result straight into exitStatus.
int UsageError(const DaemonSettings& settings, FILE* err, const char* problem, const char* what) {
  std::fprintf(err, "%s: %s '%s'\n", settings.name, problem, what);
  PrintDaemonUsage(settings, err);
  return 2;
}

}  // namespace

void PrintDaemonUsage(const DaemonSettings& settings, FILE* out) {
  std::fprintf(out, "usage: %s [options]\n%s\noptions:\n", settings.name, settings.summary);
  if (settings.detaches) {
    PrintOptionLine(out, 'f', "foreground", nullptr,
                    "stay attached to the terminal (for a supervising runner)");
  }
  for (int i = 0; i < settings.optionCount; ++i) {
    const DaemonOption& option = settings.options[i];
    PrintOptionLine(out, option.shortName, option.longName, option.argumentName, option.help);
  }
  PrintOptionLine(out, 'h', "help", nullptr, "print this text and exit");
  PrintOptionLine(out, 0, "version", nullptr, "print the version and exit");
}

DaemonCommandLine ParseDaemonCommandLine(const DaemonSettings& settings, int argc, char** argv,
                                         FILE* out, FILE* err) {
  DaemonCommandLine result{true, 0, false};
  // Own options beyond kMaxDaemonOptions get no table entries, so the fixed arrays below stay
  // within their sizes.
  const int count = settings.optionCount < kMaxDaemonOptions ? settings.optionCount
                                                              : kMaxDaemonOptions;
  // Eight own entries, three common ones and the all-null terminator getopt_long needs.
  option longOptions[kMaxDaemonOptions + kCommonOptions + 1];
  // ':' first: a missing argument is told apart from an unknown option.
  char shortOptions[2 * kMaxDaemonOptions + 2 * kCommonOptions + 2] = ":h";
  size_t shortUsed = std::strlen(shortOptions);
  int n = 0;
  longOptions[n++] = {"help", no_argument, nullptr, 'h'};
  longOptions[n++] = {"version", no_argument, nullptr, kVersionCode};
  if (settings.detaches) {
    longOptions[n++] = {"foreground", no_argument, nullptr, 'f'};
    shortOptions[shortUsed++] = 'f';
  }
  for (int i = 0; i < count; ++i) {
    const DaemonOption& own = settings.options[i];
    const int hasArgument = own.argumentName != nullptr ? required_argument : no_argument;
    if (own.longName != nullptr) longOptions[n++] = {own.longName, hasArgument, nullptr, CodeOf(own, i)};
    if (own.shortName != 0) {
      shortOptions[shortUsed++] = own.shortName;
      if (hasArgument == required_argument) shortOptions[shortUsed++] = ':';
    }
  }
  longOptions[n] = {nullptr, 0, nullptr, 0};
  shortOptions[shortUsed] = '\0';

  opterr = 0;  // the messages below name the program and end with the usage text
  // In glibc an optind of 0 also resets getopt's internal state, such as a cluster left half read
  // by the previous parse.
  optind = 0;  // a full restart of getopt's scan (the tests parse many command lines)
  int code;
  while ((code = getopt_long(argc, argv, shortOptions, longOptions, nullptr)) != -1) {
    if (code == 'h') {
      PrintDaemonUsage(settings, out);
      // Help wins over whatever follows: with "--help --bogus" the usage is printed and the status
      // is 0.
      return {false, 0, result.foreground};
    }
    if (code == kVersionCode) {
      std::fprintf(out, "%s %s\n", settings.name, settings.version);
      return {false, 0, result.foreground};
    }
    // Without detaches, 'f' is not in the common tables, so an 'f' from getopt is the daemon's own
    // and falls through to its apply hook.
    if (code == 'f' && settings.detaches) {
      result.foreground = true;
      continue;
    }
    if (code == ':' || code == '?') {
      // Named as written, except an unknown short option, which may sit inside a
      // cluster such as "-1x" that getopt has not stepped past yet.
      char shortText[3] = {'-', static_cast<char>(optopt), '\0'};
      // The element getopt consumed last. For "-fz", optopt is 'z', so the message names '-z'
      // rather than "-fz".
      const char* written = argv[optind - 1];
      const bool longForm = std::strncmp(written, "--", 2) == 0;
      const char* what = code == '?' ? (optopt != 0 ? shortText : written)
                                     : (longForm ? written : shortText);
      return {false,
              UsageError(settings, err,
                         code == ':' ? "missing the argument of option" : "unknown option",
                         what),
              result.foreground};
    }
    bool applied = false;
    for (int i = 0; i < count; ++i) {
      if (CodeOf(settings.options[i], i) != code) continue;
      const bool takesArgument = settings.options[i].argumentName != nullptr;
      // An option without an argument always gets null, whatever optarg holds.
      applied = settings.options[i].apply(takesArgument ? optarg : nullptr);
      break;
    }
    // A refusing apply hook has already said why, so only the usage follows.
    if (!applied) {
      PrintDaemonUsage(settings, err);
      return {false, 2, result.foreground};
    }
  }
  // getopt_long moves operands behind the options, so anything from optind on is an operand, which
  // no daemon takes.
  if (optind < argc) {
    return {false, UsageError(settings, err, "unexpected argument", argv[optind]),
            result.foreground};
  }
  return result;
}
