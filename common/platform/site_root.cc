/*
 * Resolves the board's fixed paths against a site root read from SITE_ROOT and cached in
 * file-level state. SiteRoot loads it lazily on first use, and SitePath prefixes it to a board
 * path. ReloadSiteRoot clears the loaded flag so the next call reads the environment again.
 * CheckoutSiteRoot derives a root from where a tool's binary sits, and MakeDirectories creates the
 * directories that site paths need.
 */
#include "common/platform/site_root.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform/platform.h"

namespace platform {
namespace {

char g_root[256];
bool g_loaded = false;

// The flag is set before the variable is read, so an unset, empty or overlong SITE_ROOT still
// counts as loaded and leaves the root "" (board paths as they stand).
void LoadRoot() {
  if (g_loaded) return;
  g_loaded = true;
  const char* root = std::getenv("SITE_ROOT");
  g_root[0] = '\0';
  if (root == nullptr || root[0] == '\0') return;
  size_t length = std::strlen(root);
  if (length >= sizeof(g_root)) {
    std::fprintf(stderr, "SiteRoot() SITE_ROOT longer than %zu characters, ignored\n\r",
                 sizeof(g_root) - 1);
    return;
  }
  std::memcpy(g_root, root, length + 1);
  while (length > 1 && g_root[length - 1] == '/') g_root[--length] = '\0';
}

}  // namespace

const char* SiteRoot() {
  LoadRoot();
  return g_root;
}

bool SitePath(const char* fixedPath, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  out[0] = '\0';
  if (fixedPath == nullptr) return false;
  const char* root = SiteRoot();
  // Root "/tmp/s" with "/var/run/board" gives "/tmp/s/var/run/board", and with "x" gives
  // "/tmp/s/x"; with an empty root the path is copied unchanged.
  const char* separator = (root[0] != '\0' && fixedPath[0] != '/') ? "/" : "";
  int n = std::snprintf(out, outSize, "%s%s%s", root, separator, fixedPath);
  if (n < 0 || static_cast<size_t>(n) >= outSize) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool CheckoutSiteRoot(const char* executable, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  out[0] = '\0';
  if (executable == nullptr) return false;
  char path[512];
  const size_t length = std::strlen(executable);
  if (length == 0 || length >= sizeof(path)) return false;
  std::memcpy(path, executable, length + 1);
  // Drop the file name, "bin" and the build directory.
  for (int drop = 0; drop < 3; ++drop) {
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr || slash == path) return false;
    if (drop == 1 && std::strcmp(slash, "/bin") != 0) return false;
    *slash = '\0';
  }
  const int n = std::snprintf(out, outSize, "%s/run/site", path);
  struct stat st;
  if (n < 0 || static_cast<size_t>(n) >= outSize || stat(out, &st) != 0 || !S_ISDIR(st.st_mode)) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool MakeDirectories(const char* path) {
  char buffer[512];
  size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof(buffer)) return false;
  std::memcpy(buffer, path, length + 1);
  // Starting at 1 keeps an absolute path's leading "/" from becoming an empty name; each prefix is
  // made in turn, and EEXIST is accepted.
  for (size_t i = 1; i <= length; ++i) {
    if (buffer[i] == '/' || buffer[i] == '\0') {
      char saved = buffer[i];
      buffer[i] = '\0';
      if (mkdir(buffer, 0755) != 0 && errno != EEXIST) return false;
      buffer[i] = saved;
    }
  }
  struct stat st;
  // The final check fails when the path exists as a non-directory, which mkdir's EEXIST alone
  // would hide.
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void ReloadSiteRoot() {
  // The platform is selected again on next use, so it matches the new root.
  g_loaded = false;
  DeselectPlatform();
}

}  // namespace platform
