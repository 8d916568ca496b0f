#include "common/datafile/file_faults.h"

#include <cstdio>
#include <cstring>

namespace {

// More than the files a site has at once; a fault beyond it is reported every time.
constexpr int kTrackedFaults = 32;
constexpr size_t kNameBytes = 40;

struct Fault {
  char name[kNameBytes];
  int error;
  uint32_t attempts;  // failed attempts since the fault began
};
Fault g_faults[kTrackedFaults];

Fault* Find(const char* name) {
  for (Fault& f : g_faults) {
    if (f.name[0] != '\0' && std::strncmp(f.name, name, kNameBytes) == 0) return &f;
  }
  return nullptr;
}

}  // namespace

bool NoteFileFault(const char* name, int error) {
  if (Fault* f = Find(name)) {
    if (f->attempts < UINT32_MAX) ++f->attempts;
    if (f->error == error) return false;
    f->error = error;
    return true;
  }
  for (Fault& f : g_faults) {
    if (f.name[0] != '\0') continue;
    std::snprintf(f.name, sizeof(f.name), "%s", name);
    f.error = error;
    f.attempts = 1;
    return true;
  }
  return true;
}

uint32_t ClearFileFault(const char* name) {
  Fault* f = Find(name);
  if (f == nullptr) return 0;
  f->name[0] = '\0';
  return f->attempts > 0 ? f->attempts : 1;
}

void ResetFileFaults() { std::memset(g_faults, 0, sizeof(g_faults)); }
