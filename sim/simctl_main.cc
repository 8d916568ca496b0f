// simctl: changes readings of a running sitesim and injects faults.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform/site_root.h"
#include "sim/board_control.h"
#include "sim/bus.h"
#include "sim/control.h"

namespace {

// Prints the general syntax, then one line per entry of sim::kControlVerbs (usage padded to 34
// columns, then its help), then the board commands' text. main sends it to stdout for --help and
// to stderr for a usage error.
void Usage(FILE* out) {
  std::fprintf(out, "usage: simctl [--root DIR] COMMAND...\n"
                    "  Talks to the sitesim of the site root DIR (default $SITE_ROOT, else the\n"
                    "  run/site of the checkout this simctl was built in, else ./run/site).\n"
                    "commands:\n");
  for (int i = 0; i < sim::kControlVerbCount; ++i) {
    std::fprintf(out, "  %-34s %s\n", sim::kControlVerbs[i].usage, sim::kControlVerbs[i].help);
  }
  std::fputs(sim::kBoardUsage, out);
  std::fprintf(out, "JAR is the sensor number the controller gave it, else its position on the\n"
                    "string (1 = first jar). Example: simctl set 1 5 voltage 12.1\n");
}

}  // namespace

// Finds the site root, then either runs a board command in this process or sends the rest of the
// command line as one newline-terminated text line to the simulator's control socket under that
// root and copies the reply out. The exit status is 0 on success, 1 when there is no site or the
// reply starts with error:, and 2 on usage or length errors.
int main(int argc, char** argv) {
  const char* root = std::getenv("SITE_ROOT");
  int first = 1;
  // Only leading arguments that start with '-' are options. The first other argument starts the
  // command, so a negative number after the verb is not taken as an option.
  while (first < argc && argv[first][0] == '-') {
    if (std::strcmp(argv[first], "--help") == 0 || std::strcmp(argv[first], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    // --root needs a following value; a bare --root at the end falls through to the usage error.
    if (std::strcmp(argv[first], "--root") == 0 && first + 1 < argc) {
      root = argv[first + 1];
      first += 2;
      continue;
    }
    Usage(stderr);
    return 2;
  }
  // Options alone, with no command word, are a usage error.
  if (first >= argc) {
    Usage(stderr);
    return 2;
  }
  // From a second terminal beside scripts/site nothing is set: take the site of the
  // checkout this binary belongs to, wherever the shell stands.
  char checkoutRoot[512];
  char executable[512];
  // readlink does not write a terminating NUL, so one byte is kept free for the one added below.
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
  // Precedence is --root, then a non-empty SITE_ROOT, then the site of the checkout holding this
  // executable, then ./run/site if it is a directory. An empty SITE_ROOT counts as unset.
  if ((root == nullptr || root[0] == '\0') && length > 0) {
    executable[length] = '\0';
    if (platform::CheckoutSiteRoot(executable, checkoutRoot, sizeof checkoutRoot)) root = checkoutRoot;
  }
  struct stat st;
  // Reached only when the checkout lookup found nothing; the relative path is then resolved
  // against the current directory.
  if ((root == nullptr || root[0] == '\0') && stat("run/site", &st) == 0 && S_ISDIR(st.st_mode)) {
    root = "run/site";
  }
  if (root == nullptr || root[0] == '\0') {
    std::fprintf(stderr, "simctl: no site found: none was run from this checkout (start one with\n"
                         "  scripts/site), and neither --root DIR nor SITE_ROOT names one\n");
    return 1;
  }
  // board commands run here, not in the simulator. The chosen root is put into SITE_ROOT and the
  // platform's site root is reloaded before BoardCommand gets the words after board.
  if (std::strcmp(argv[first], "board") == 0) {
    setenv("SITE_ROOT", root, 1);
    platform::ReloadSiteRoot();
    return sim::BoardCommand(argc - first - 1, argv + first + 1, stdout, stderr);
  }
  // Joins the command words with single spaces: simctl set 1 5 voltage 12.1 becomes "set 1 5
  // voltage 12.1". snprintf returns the length it wanted, so a value at or above the room left
  // means the line was cut.
  char line[256];
  size_t used = 0;
  for (int i = first; i < argc; ++i) {
    int n = std::snprintf(line + used, sizeof line - used, "%s%s", i > first ? " " : "", argv[i]);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line - used) {
      std::fprintf(stderr, "simctl: command too long\n");
      return 2;
    }
    used += static_cast<size_t>(n);
  }
  // The newline needs one byte besides the terminator. With used = 255 the terminator would land
  // at index 256, past the buffer, so the line is refused.
  if (used + 1 >= sizeof line) {
    std::fprintf(stderr, "simctl: command too long\n");
    return 2;
  }
  line[used++] = '\n';
  line[used] = '\0';

  struct sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The root and sim::kControlSocket are joined without adding a separator, and sun_path's fixed
  // size bounds the whole path.
  int n = std::snprintf(address.sun_path, sizeof address.sun_path, "%s%s", root, sim::kControlSocket);
  if (n < 0 || static_cast<size_t>(n) >= sizeof address.sun_path) {
    std::fprintf(stderr, "simctl: site root path too long\n");
    return 2;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "simctl: no site is running at %s (no simulator answers on %s);\n"
                         "  start one with scripts/site\n", root, address.sun_path);
    return 1;
  }
  // The whole line must go out in one write; a short write counts as failure and is not retried.
  if (write(fd, line, used) != static_cast<ssize_t>(used)) {
    std::fprintf(stderr, "simctl: cannot send the command\n");
    return 1;
  }
  // Shutting the sending side gives the simulator end-of-file after the single line. The reply is
  // then read until the simulator closes its side.
  shutdown(fd, SHUT_WR);
  char reply[4096];
  bool ok = true, first_chunk = true;
  for (;;) {
    ssize_t got = read(fd, reply, sizeof reply);
    if (got <= 0) break;
    // Only the first chunk is checked for a leading "error:", and it must hold at least 6 bytes.
    // Once it matches, the rest of the reply, this chunk included, goes to stderr and the exit
    // status becomes 1.
    if (first_chunk && got >= 6 && std::strncmp(reply, "error:", 6) == 0) ok = false;
    first_chunk = false;
    fwrite(reply, 1, static_cast<size_t>(got), ok ? stdout : stderr);
  }
  close(fd);
  return ok ? 0 : 1;
}
