/*
 * Tests ParseDaemonCommandLine and RunDaemon's early exit with googletest. Parse runs the parser
 * on a built argv, with the two output streams replaced by in-memory streams. Each Case of the
 * table gives the expected run flag, then status or foreground, and a text each stream must
 * contain. The option hooks record what they receive in file globals that each test resets first.
 * The Count hooks only count calls, so a count of zero shows that RunDaemon reached none of them.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/daemon/daemon_frame.h"
#include "common/db/shared_memory.h"

namespace {

std::string g_keys;
int g_follows = 0;

// Refuses "bad" to take the refused-argument path. It prints nothing itself, so stderr then holds
// only the usage.
bool TakeKeys(const char* text) {
  if (std::string(text) == "bad") return false;
  g_keys = text;
  return true;
}

bool Follow(const char*) {
  ++g_follows;
  return true;
}

// One option with a short name and an argument, and one long-only option without an argument,
// whose code is 0x2001 from its index.
const DaemonOption kOptions[] = {
    {"keys", 'k', "LIST", "queue keys", TakeKeys},
    {"follow", 0, nullptr, "follow the records", Follow},
};

// A detaching daemon, so -f and --foreground belong to the frame.
DaemonSettings Detaching() {
  DaemonSettings settings;
  settings.name = "demo";
  settings.tag = "demo()";
  settings.version = "1.13";
  settings.summary = "A daemon for the tests.";
  settings.options = kOptions;
  settings.optionCount = 2;
  settings.detaches = true;
  return settings;
}

// Like the logging process: never detaches, so -f is its own.
const DaemonOption kOwnF[] = {{nullptr, 'f', nullptr, "follow", Follow}};
// The same texts, but a lone own -f and no detaching.
DaemonSettings Attached() {
  DaemonSettings settings = Detaching();
  settings.options = kOwnF;
  settings.optionCount = 1;
  settings.detaches = false;
  return settings;
}

struct Parsed {
  DaemonCommandLine result;
  std::string out;
  std::string err;
};

// args is taken by value: argv points into its strings, which live until the parse ends. argv[0]
// is the program name, and a null ends the list as getopt expects.
Parsed Parse(const DaemonSettings& settings, std::vector<std::string> args) {
  args.insert(args.begin(), "demo");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0, errSize = 0;
  FILE* out = open_memstream(&outText, &outSize);
  FILE* err = open_memstream(&errText, &errSize);
  Parsed parsed;
  parsed.result = ParseDaemonCommandLine(settings, static_cast<int>(args.size()), argv.data(), out, err);
  // open_memstream's buffer and size are final only after fclose; the text is copied before the
  // buffers are freed.
  std::fclose(out);
  std::fclose(err);
  parsed.out = outText;
  parsed.err = errText;
  std::free(outText);
  std::free(errText);
  return parsed;
}

// status is checked only when run is false, and foreground only when run is true.
struct Case {
  std::vector<std::string> args;
  bool run;
  int status;
  bool foreground;
  const char* out;  // expected within the standard output ("" : nothing printed)
  const char* err;  // expected within the error output ("" : nothing printed)
};

void ExpectWithin(const std::string& printed, const char* expected) {
  // An empty expectation demands that nothing at all was printed.
  if (expected[0] == '\0') {
    EXPECT_EQ(printed, "");
  } else {
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
  }
}

TEST(DaemonCommandLine, HelpAndVersionAnswerOnStdoutErrorsOnStderrWithStatusTwo) {
  const Case cases[] = {
      {{}, true, 0, false, "", ""},
      {{"--foreground"}, true, 0, true, "", ""},
      {{"-f"}, true, 0, true, "", ""},
      {{"--fore"}, true, 0, true, "", ""},  // getopt_long takes a unique prefix
      {{"--help"}, false, 0, false, "usage: demo [options]\nA daemon for the tests.\n", ""},
      {{"-h"}, false, 0, false, "  -f, --foreground", ""},
      {{"--help", "--bogus"}, false, 0, false, "-k, --keys LIST", ""},
      {{"--version"}, false, 0, false, "demo 1.13\n", ""},
      {{"--bogus"}, false, 2, false, "", "demo: unknown option '--bogus'\nusage: demo"},
      {{"-z"}, false, 2, false, "", "demo: unknown option '-z'\nusage: demo"},
      {{"-fz"}, false, 2, false, "", "unknown option '-z'"},
      {{"stray"}, false, 2, false, "", "demo: unexpected argument 'stray'"},
      {{"-k"}, false, 2, false, "", "missing the argument of option '-k'"},
      {{"--keys"}, false, 2, false, "", "missing the argument of option '--keys'"},
      {{"--keys", "bad"}, false, 2, false, "", "usage: demo"},
      {{"--keys=1,2,3", "-f"}, true, 0, true, "", ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // Names the failing command line in every failure inside this iteration.
    SCOPED_TRACE("demo " + line);
    const Parsed p = Parse(Detaching(), c.args);
    EXPECT_EQ(p.result.run, c.run);
    if (c.run) {
      EXPECT_EQ(p.result.foreground, c.foreground);
    } else {
      EXPECT_EQ(p.result.exitStatus, c.status);
    }
    ExpectWithin(p.out, c.out);
    ExpectWithin(p.err, c.err);
  }
}

TEST(DaemonCommandLine, OptionsReachTheDaemonWithTheirArguments) {
  g_keys.clear();
  g_follows = 0;
  // The argument given as a separate word here, and attached to -k below.
  EXPECT_TRUE(Parse(Detaching(), {"--keys", "3808,7904,12000", "--follow"}).result.run);
  EXPECT_EQ(g_keys, "3808,7904,12000");
  EXPECT_EQ(g_follows, 1);
  EXPECT_TRUE(Parse(Detaching(), {"-k5,6,7"}).result.run);
  EXPECT_EQ(g_keys, "5,6,7");
}

TEST(DaemonCommandLine, AProgramThatNeverDetachesKeepsItsOwnF) {
  g_follows = 0;
  const Parsed f = Parse(Attached(), {"-f"});
  EXPECT_TRUE(f.result.run);
  // The own -f reaches Follow and leaves foreground false.
  EXPECT_FALSE(f.result.foreground);
  EXPECT_EQ(g_follows, 1);
  const Parsed foreground = Parse(Attached(), {"--foreground"});
  // --foreground is unknown when the daemon does not detach, so the status is 2.
  EXPECT_EQ(foreground.result.exitStatus, 2);
  const Parsed help = Parse(Attached(), {"--help"});
  EXPECT_EQ(help.out.find("--foreground"), std::string::npos) << help.out;
  // The own -f has no long name, so its usage line shows "  -f " followed by padding.
  EXPECT_NE(help.out.find("  -f "), std::string::npos) << help.out;
}

int g_hookCalls = 0;
void CountCall() { ++g_hookCalls; }
// The comma operator counts the call and then returns true.
bool CountInit() { return ++g_hookCalls, true; }
// Returning false would leave the loop after its first turn.
bool CountTurn() { return ++g_hookCalls, false; }
int CountShutdown() { return ++g_hookCalls, 0; }
void CountCrash(int) { ++g_hookCalls; }

// --help and a usage error end before the port, the signal handlers, the database
// and every hook of the daemon.
TEST(RunDaemon, HelpAndUsageErrorsTouchNothing) {
  DaemonSettings settings = Detaching();
  settings.attachesDatabase = true;
  settings.attachFailedLine = "demo() no database\n";
  DaemonHooks hooks;
  hooks.announce = CountCall;
  hooks.init = CountInit;
  hooks.detached = CountCall;
  hooks.turn = CountTurn;
  hooks.shutdown = CountShutdown;
  hooks.crashed = CountCrash;
  // The handlers as they were before the runs, to show that RunDaemon installed none.
  struct sigaction stopBefore, fatalBefore;
  sigaction(SIGTERM, nullptr, &stopBefore);
  sigaction(SIGSEGV, nullptr, &fatalBefore);
  for (const char* option : {"--help", "--version", "--bogus"}) {
    SCOPED_TRACE(option);
    g_hookCalls = 0;
    char program[] = "demo";
    std::string text = option;
    char* argv[] = {program, &text[0], nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // argc 2: the program name and the one option.
    const int status = RunDaemon(settings, hooks, 2, argv);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // Only the unknown option is a usage error with status 2; help and version end with 0.
    EXPECT_EQ(status, std::string(option) == "--bogus" ? 2 : 0);
    EXPECT_EQ(g_hookCalls, 0);
    EXPECT_EQ(ptrCommonVolatileMemory, nullptr) << "the database was attached";
    struct sigaction current;
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, stopBefore.sa_handler) << "a stop handler was installed";
    sigaction(SIGSEGV, nullptr, &current);
    EXPECT_EQ(current.sa_handler, fatalBefore.sa_handler) << "a fatal-signal handler was installed";
  }
}

}  // namespace
