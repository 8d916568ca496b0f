// Where the board's fixed paths live. On the board SITE_ROOT is unset and every path
// is taken as it stands; under simulation every fixed path is taken below the site root,
// so the firmware runs unchanged on this machine.
#pragma once

#include <cstddef>

namespace platform {

// The site root ("" on the board). Read once from SITE_ROOT.
const char* SiteRoot();
// Writes the site path of `fixedPath` (an absolute board path) into `out`.
// Returns false, with `out` emptied, when it does not fit.
bool SitePath(const char* fixedPath, char* out, size_t outSize);
// Creates a directory and its parents (mode 0755); true when it exists afterwards.
bool MakeDirectories(const char* path);
// The site root a tool of a checkout uses when none is given: <checkout>/run/site for a
// binary at <checkout>/<build>/bin/<tool>, when that directory exists. False (and `out`
// emptied) when the binary is not in such a place or no site was ever run there.
bool CheckoutSiteRoot(const char* executable, char* out, size_t outSize);
// Re-reads SITE_ROOT on its next use and selects the platform again from it; for tools
// (and tests) that set SITE_ROOT after the root may have been read.
void ReloadSiteRoot();

template <size_t N>
bool SitePath(const char* fixedPath, char (&out)[N]) {
  return SitePath(fixedPath, out, N);
}

}  // namespace platform
