#include "common/platform/platform.h"

#include "common/platform/backends.h"
#include "common/platform/site_root.h"

namespace platform {
namespace {

Platform g_selected;
const Platform* g_current = nullptr;

// The one place that asks: a site root means a simulated site.
bool IsSimulated() { return SiteRoot()[0] != '\0'; }

}  // namespace

void SelectPlatform() {
  g_selected = IsSimulated() ? SimulatedPlatform() : BoardPlatform();
  g_current = &g_selected;
}

const Platform& CurrentPlatform() {
  if (g_current == nullptr) SelectPlatform();
  return *g_current;
}

void DeselectPlatform() { g_current = nullptr; }

void UsePlatformForTest(const Platform* backend) { g_current = backend; }

}  // namespace platform
