// sitesim: plays the battery plant behind the sensor bus of a simulated site.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/platform/site_root.h"
#include "sim/bus.h"
#include "sim/control.h"
#include "sim/plant.h"

namespace {

// Printed to stdout for --help, and to stderr with exit status 2 for any argument main does not
// recognise.
void Usage(FILE* out) {
  std::fprintf(out,
               "usage: sitesim [--root DIR] [--plant FILE] [--seed N] [--wire-time] "
               "[--turnaround MS] [--verbose]\n"
               "  Plays the jar sensors of both battery ports on a pseudo-terminal linked at\n"
               "  DIR/dev/ttyS2 (DIR defaults to $SITE_ROOT) and the port lines of the board,\n"
               "  and the remote units of the P-Bus on a second one linked at DIR/dev/ttyS1.\n"
               "  Without --plant: port 1 a high-voltage string of 40 jars of 12 V, port 2 a\n"
               "  48 V string of 24 cells of 2 V; on the P-Bus input units 1 and 2, output\n"
               "  unit 1, a float-current unit per string and ground-fault unit 1. Change it\n"
               "  while it runs with simctl.\n"
               "options:\n"
               "  --root DIR       the site root (default $SITE_ROOT)\n"
               "  --plant FILE     the plant to play instead of the default (sim/plants/)\n"
               "  --seed N         seed of the random answer order (simctl identify random);\n"
               "                   default: the clock, so runs differ\n"
               "  --wire-time      replies take the time 2400 baud takes on the wire\n"
               "  --turnaround MS  wait MS (0..10000) before each reply\n"
               "  --verbose        print every request and reply on standard output\n"
               "  -h, --help       this text\n");
}

}  // namespace

// Parses the options and builds the plant, default first and then replaced from a file if one is
// given. It starts the bus server with SIGINT and SIGTERM blocked, then waits for one of them
// before stopping the server.
int main(int argc, char** argv) {
  const char* plantFile = nullptr;
  // The seed defaults to the current time in seconds, so two runs started in the same second share
  // an answer order unless --seed is given.
  uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
  bool wireTime = false, verbose = false;
  long turnaround = 0;
  // An option that needs a value but comes last fails its hasValue test and drops to the usage
  // error. A repeated option is applied again, so the last one wins.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(arg, "--root") == 0 && hasValue) {
      // The root takes effect at once: SITE_ROOT is exported and the platform's site root is
      // reloaded before any later code runs.
      setenv("SITE_ROOT", argv[++i], 1);
      platform::ReloadSiteRoot();
    } else if (std::strcmp(arg, "--plant") == 0 && hasValue) {
      plantFile = argv[++i];
    } else if (std::strcmp(arg, "--seed") == 0 && hasValue) {
      // Base 0 accepts decimal, 0x hexadecimal and leading-0 octal.
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (std::strcmp(arg, "--turnaround") == 0 && hasValue) {
      // The range is checked here because the value is stored as uint32_t below, where a negative
      // number would wrap.
      turnaround = std::strtol(argv[++i], nullptr, 0);
      if (turnaround < 0 || turnaround > 10000) {
        std::fprintf(stderr, "sitesim: --turnaround must be 0..10000 ms\n");
        return 2;
      }
    } else if (std::strcmp(arg, "--wire-time") == 0) {
      wireTime = true;
    } else if (std::strcmp(arg, "--verbose") == 0) {
      verbose = true;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      Usage(stdout);
      return 0;
    } else {
      Usage(stderr);
      return 2;
    }
  }
  sim::Plant plant;
  // The default plant is built first, then LoadPlantFile works on the same object. On failure, the
  // error text it writes into the buffer is printed as is.
  sim::DefaultPlant(&plant);
  char error[256];
  if (plantFile != nullptr && !sim::LoadPlantFile(plantFile, &plant, error, sizeof error)) {
    std::fprintf(stderr, "sitesim: %s\n", error);
    return 1;
  }
  // Set after the load, so the command-line values replace anything the plant file put in these
  // two fields.
  plant.wireTime = wireTime;
  plant.turnaroundMs = static_cast<uint32_t>(turnaround);

  // The stop signals are blocked before Start. Threads created from then on inherit the block, and
  // the signals stay pending until sigwait below collects one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // threads inherit the mask

  // Static storage keeps the server object off main's stack.
  static sim::BusServer server;
  if (!server.Start(plant, seed, verbose, error, sizeof error)) {
    std::fprintf(stderr, "sitesim: %s\n", error);
    return 1;
  }
  // fflush pushes these lines out at once even when stdout is a pipe and fully buffered, so a
  // script sees the paths and pid before sitesim blocks.
  std::printf("sitesim: sensor bus on %s, P-Bus on %s, pid %d, seed %u\n", server.SlavePath(),
              server.PbusSlavePath(), static_cast<int>(getpid()), seed);
  std::printf("sitesim: the buses are served at %s\n", server.PriorityText());
  std::fflush(stdout);
  int signal = 0;
  // Returns once SIGINT or SIGTERM is pending. Both stop the server the same way, and the signal
  // number is not used.
  sigwait(&stopSignals, &signal);
  server.Stop();
  std::printf("sitesim: stopped\n");
  return 0;
}
