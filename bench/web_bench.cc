// siteweb over the largest plant the database holds (18 strings of 40 jars, an alarm
// on every tenth jar): the time to render /metrics, the overview and a string page
// in-process; then the real program serving them over HTTP on loopback: the time per
// /metrics scrape and per page data request, its CPU share while one browser's page
// polls it (the overview and a string every 3 s, as the page does), and its resident
// memory. Given an ARM build (--arm DIR), the same program under qemu-arm too.
//   web_bench [--seconds N] [--arm BUILD-ARM-BIN-DIR]
// Prints the figures of one run beside their targets; asserts nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/process_cpu.h"
#include "bench/private_namespaces.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/property/current_alarm_table.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/property_records.h"
#include "web/metrics.h"
#include "web/model_view.h"
#include "web/site_data.h"

#ifndef SITE_SITEWEB_PATH
#error "SITE_SITEWEB_PATH must name the siteweb program"
#endif

namespace {

using Clock = std::chrono::steady_clock;
// Fixed port that the siteweb child is started on and that Http always connects to. The private
// network namespace keeps it apart from any site already listening on this machine.
constexpr uint16_t kPort = 8099;
// Backing store for the in-process OutBuffer. WriteMetrics reports whether its output fit in this
// buffer, and the run prints "DID NOT FIT" when any render failed to fit.
char g_buffer[512 * 1024];

// Fills every string slot with a full string of jars. Each jar gets readings that vary with s and
// j, so no two pages are identical. Every jar with j % 10 == 0 gets an alarm row whose OID ends in
// the string and jar numbers, which is why the printed alarm count is the jar total divided by 10.
void BuildLargestPlant() {
  for (int s = 1; s <= kMaxStrings; ++s) CreateBatteryString(s, kMaxJarsPerString, 2);
  for (int s = 1; s <= kMaxStrings; ++s) {
    ForEachJar(s, [s](int j, uint16_t, ZulBatJarDefinations& jar) {
      jar.usZulBatJarVoltageHiRes = static_cast<uint16_t>(2200 + s + j);
      jar.usZulBatJarVoltage = static_cast<uint16_t>(220 + j % 3);
      jar.sZulBatJarTemperature = static_cast<int16_t>(20 + j % 5);
      jar.usZulBatJarCellAdmittance = static_cast<uint16_t>(1800 + j);
      jar.sZulBatJarCellAdmittanceChange = static_cast<int16_t>(-(j % 7));
      jar.usZulBatJarSensorStatus = 1;
      if (j % 10 == 0) {
        const OID oid = MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 4, 1, 7,
                                 static_cast<uint16_t>(s), static_cast<uint16_t>(j)});
        CurrentAlarmTableUpdate(&oid, 250, 2);
      }
    });
  }
  // Both values go into shared memory, where the siteweb child finds them. The login in
  // MeasureProgram posts the same password; the memcpy copies its 4 letters plus the terminating
  // zero.
  ptrCommonVolatileMemory->usSiteControllerInitComplete = kSiteControllerInitDone;
  std::memcpy(ptrCommonNonvolatileMemory->webPassword1, "kiwi", 5);
}

// Mean wall time of one call: the total for all calls divided by calls, which must be above zero.
// For example, 50 calls taking 100 ms in all give 2 ms.
template <typename F>
double MillisecondsPerCall(int calls, F call) {
  const auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i) call();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / calls;
}

// One request on a fresh connection; the whole answer (headers and body), "" on failure.
std::string Http(const std::string& request) {
  // Reads until the server closes the connection, so the request must carry "Connection: close".
  // Any failure to connect or to send leaves the answer empty.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) answer.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

// An empty cookie sends no Cookie header at all, as the /metrics scrapes do.
std::string Get(const std::string& path, const std::string& cookie) {
  return Http("GET " + path + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n" +
              (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n");
}

// A number of /proc/PID/status ("VmRSS: %ld kB", "Threads: %ld"), -1 when absent.
long StatusNumber(pid_t pid, const char* format) {
  char path[64], line[256];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  long value = -1;
  // The format's leading text picks the line. Blanks in a sscanf format match any run of spaces,
  // so "VmRSS:    5120 kB" yields 5120. The first matching line ends the scan.
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, format, &value) == 1) break;
  }
  if (f != nullptr) std::fclose(f);
  return value;
}
long RssKiB(pid_t pid) { return StatusNumber(pid, "VmRSS: %ld kB"); }

// Runs the program (under `wrapper` when given), measures it, stops it.
void MeasureProgram(const char* label, const std::string& wrapper, const std::string& program,
                    int seconds) {
  std::fflush(stdout);  // the child must not print this process's buffered lines again
  const pid_t pid = fork();
  if (pid == 0) {
    // The child sends siteweb's output to /dev/null, so it cannot mix with the figures printed
    // here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
    const std::string port = std::to_string(kPort);
    if (wrapper.empty()) {
      execl(program.c_str(), "siteweb", "--foreground", "--address", "127.0.0.1", "--port",
            port.c_str(), static_cast<char*>(nullptr));
    } else {
      // qemu-arm's -L gives the prefix under which the ARM loader and libraries are looked up.
      execlp(wrapper.c_str(), wrapper.c_str(), "-L", "/usr/arm-linux-gnueabi", program.c_str(),
             "--foreground", "--address", "127.0.0.1", "--port", port.c_str(),
             static_cast<char*>(nullptr));
    }
    // Reached only when exec failed.
    _exit(127);
  }
  std::string login;
  // Tries up to 200 times at 50 ms intervals, about 10 s in all, while the server starts. Any
  // non-empty answer ends the loop.
  for (int i = 0; i < 200 && login.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Content-Length 13 is the length of "password=kiwi" (9 + 4).
    login = Http(
        "POST /api/login HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        "13\r\n\r\npassword=kiwi");
  }
  const size_t at = login.find("sid=");
  if (at == std::string::npos) {
    std::printf("%s: siteweb did not answer a login\n", label);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  // The cookie is "sid=" plus the 32 characters after it, sent as the whole Cookie header value.
  const std::string cookie = login.substr(at, 4 + 32);
  size_t metricsBytes = 0;
  const double scrapeMs =
      MillisecondsPerCall(20, [&] { metricsBytes = Get("/metrics", "").size(); });
  const double stringMs = MillisecondsPerCall(50, [&] { Get("/api/string?n=18", cookie); });
  const double overviewMs = MillisecondsPerCall(50, [&] { Get("/api/overview", cookie); });
  const long rssLoaded = RssKiB(pid);
  const long threads = StatusNumber(pid, "Threads: %ld");
  // One browser's page: the overview and a string every 3 s.
  const double cpu0 = bench::CpuSeconds(pid);
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < std::chrono::seconds(seconds)) {
    Get("/api/overview", cookie);
    Get("/api/string?n=1", cookie);
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double share = 100.0 * (bench::CpuSeconds(pid) - cpu0) / wall;
  const long rss = RssKiB(pid);
  // Shutdown is requested through shared memory. The request is cleared once the child has exited,
  // so it does not stay set for a program started by a later call.
  ptrCommonVolatileMemory->tq7WebShutdownRequest = kShutdownCode;
  waitpid(pid, nullptr, 0);
  ptrCommonVolatileMemory->tq7WebShutdownRequest = 0;
  std::printf("%s:\n", label);
  std::printf("  /metrics over HTTP  %7.2f ms per scrape (%zu bytes; target <= 50 ms)  %s\n",
              scrapeMs, metricsBytes, scrapeMs <= 50 ? "met" : "MISSED");
  std::printf("  string page data    %7.2f ms per request (target <= 20 ms)  %s\n", stringMs,
              stringMs <= 20 ? "met" : "MISSED");
  std::printf("  overview data       %7.2f ms per request (target <= 20 ms)  %s\n", overviewMs,
              overviewMs <= 20 ? "met" : "MISSED");
  std::printf("  CPU with one page polling, %.0f s: %.2f %% of one core (target <= 0.5 %%)  %s\n",
              wall, share, share <= 0.5 ? "met" : "MISSED");
  std::printf("  resident memory %ld KiB after the scrapes, %ld KiB at the end%s; %ld thread%s\n",
              rssLoaded, rss, wrapper.empty() ? "" : " (the emulator's own included)", threads,
              threads == 1 ? "" : "s");
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  std::string arm;
  // Any argument other than the two options prints the usage. It exits 0 for --help or -h, and 2
  // otherwise. A --seconds value that is not a number becomes 0 through atoi.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--arm") == 0 && i + 1 < argc) {
      arm = argv[++i];
    } else {
      const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
      std::fprintf(help ? stdout : stderr,
                   "usage: web_bench [--seconds N] [--arm BUILD-ARM-BIN-DIR]\n");
      return help ? 0 : 2;
    }
  }
  // Parsing runs first, so --help never re-executes. This must come before the shared memory is
  // created, so the segments and the fixed port live only in the private namespaces.
  bench::EnterPrivateNamespaces(argv);
  if (std::system("ip link set lo up") != 0)
    std::fprintf(stderr, "web_bench: loopback not raised\n");
  // The plant is written into these segments. The in-process renders read them, and so does the
  // siteweb child, which shares this IPC namespace.
  CreateAllSharedMemory();
  BuildLargestPlant();

  OutBuffer out(g_buffer, sizeof g_buffer);
  bool fits = true;
  // fits stays false once any render did not fit. metricsBytes is the size of the last render.
  const double metricsMs = MillisecondsPerCall(50, [&] {
    out.Clear();
    fits = WriteMetrics(&out) && fits;
  });
  const size_t metricsBytes = out.size();
  const double stringMs = MillisecondsPerCall(200, [&] {
    out.Clear();
    WriteStringJson(&out, 18);
  });
  const double overviewMs = MillisecondsPerCall(200, [&] {
    out.Clear();
    WriteOverviewJson(&out, PageContext{"user", false, ""});
  });
  // The alarm count is computed, not counted.
  std::printf("largest plant: %d strings x %d jars, %d alarms present\n", kMaxStrings,
              kMaxJarsPerString, kMaxStrings * kMaxJarsPerString / 10);
  std::printf(
      "rendered in-process:\n  /metrics %.2f ms (%zu bytes%s), string page %.3f ms, overview %.3f "
      "ms\n",
      metricsMs, metricsBytes, fits ? "" : ", DID NOT FIT", stringMs, overviewMs);
  MeasureProgram("siteweb on this machine", "", SITE_SITEWEB_PATH, seconds);
  if (!arm.empty())
    MeasureProgram("siteweb for the ARM926EJ-S under qemu-arm", "qemu-arm", arm + "/siteweb",
                   seconds);
  DetachAllSharedMemory(1);
  return 0;
}
