/*
 * Create makes a unique directory with mkdtemp, saves the old SITE_ROOT and points the variable at
 * the new directory; Remove first sets the variable back, then deletes the tree bottom-up.
 */
#include "common/testing/temp_site_root.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "common/platform/site_root.h"

namespace site_testing {
namespace {

// Kept at file level because the nftw callback gets no user pointer; Remove resets it before each
// walk.
bool removedAll = true;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  if (::remove(path) != 0) removedAll = false;
  return 0;  // go on, as rm -rf does
}

}  // namespace

bool TempSiteRoot::Create(const char* prefix) {
  // Drops any root an earlier Create made, so a second Create leaves only one directory.
  Remove();
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return false;
  root_ = name.data();
  const char* previous = getenv("SITE_ROOT");
  hadPrevious_ = previous != nullptr;
  previous_ = hadPrevious_ ? previous : "";
  setenv("SITE_ROOT", root_.c_str(), 1);
  platform::ReloadSiteRoot();
  return true;
}

bool TempSiteRoot::Remove() {
  if (root_.empty()) return true;
  if (hadPrevious_) {
    setenv("SITE_ROOT", previous_.c_str(), 1);
  } else {
    unsetenv("SITE_ROOT");
  }
  platform::ReloadSiteRoot();
  removedAll = true;
  // FTW_DEPTH visits entries before their directory, so each directory is empty when removed;
  // FTW_PHYS removes symlinks instead of following them.
  nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  root_.clear();
  return removedAll;
}

}  // namespace site_testing
