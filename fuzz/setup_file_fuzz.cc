// The setup-file reader on arbitrary text, and the settings it accepts applied to a
// database in memory. Whatever the text, a value that is taken lies in its range and
// on a line of the file, a refused file is reported as refused, and applying never
// reads or writes outside the model's records.
// Jar counts are capped at a few jars so that an input stays cheap under the
// sanitizers; their ranges are checked before.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/model/virtual_strings.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/testing/local_database.h"
#include "config/setup_loader.h"

namespace {

char g_text[kSetupFileMaxBytes + 2];
SetupSettings g_settings;
SetupReport g_report;

void Check(bool condition) {
  if (!condition) std::abort();
}

int g_lines = 0;
constexpr int16_t kFuzzJars = 4;

void CheckNumber(const SetupNumber& number, int min, int max) {
  if (!number.Given()) return;
  Check(number.value >= min && number.value <= max);
  Check(number.line >= 1 && number.line <= g_lines);
}

void CheckLimits(const SetupLimits& limits) {
  for (int slot = 0; slot < kLimitSlots; ++slot) {
    const int min = slot == kLimitDeadband || slot == kLimitEnable ? 0 : kSetupLimitMin;
    const int max = slot == kLimitDeadband ? kSetupDeadbandMax
                    : slot == kLimitEnable ? kSetupEnableMaskMax
                                           : kSetupLimitMax;
    CheckNumber(limits.slot[slot], min, max);
  }
}

void CheckSettings() {
  for (int s = 0; s < kSetupStrings; ++s) {
    const SetupStringSettings& string = g_settings.strings[s];
    CheckNumber(string.jars, 0, kSetupJarsMax);
    CheckNumber(string.voltageClass, 1, 2);
    for (const SetupLimits& limits : string.limits) CheckLimits(limits);
    for (const SetupNumber& enable : string.discrete) CheckNumber(enable, 1, 3);
    Check(std::strlen(string.name.text) <= static_cast<size_t>(kSetupTextMax));
    for (const SetupLimits& limits : g_settings.jars[s].limits) CheckLimits(limits);
    CheckNumber(g_settings.splits[s].substrings, 0, kSetupSubstringsMax);
    CheckNumber(g_settings.splits[s].jarsPerSubstring, 0, kSetupJarsMax);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kSetupFileMaxBytes + 1) size = kSetupFileMaxBytes + 1;
  std::memcpy(g_text, data, size);
  g_text[size] = '\0';
  g_lines = 1;
  for (size_t i = 0; i < size; ++i) g_lines += g_text[i] == '\n';
  g_report = SetupReport();
  const int result = ParseSetupFile(g_text, size, &g_settings, &g_report);
  Check(result == 0 || result == -1);
  Check((result == -1) == g_report.refused);
  Check(g_report.count >= 0 && g_report.count <= kSetupMaxProblems);
  if (result != 0) return 0;
  CheckSettings();

  // One database for the run: building one per input, or erasing what an input
  // built, costs far more than the loader's work. Files apply on top of each other,
  // as they do on a controller.
  static site_testing::LocalDatabase* database = [] {
    std::freopen("/dev/null", "w", stdout);  // the loader's console lines
    return new site_testing::LocalDatabase();
  }();
  (void)database;
  ptrCommonVolatileMemory->usSiteControllerInitComplete = kSiteControllerInitDone;
  // Sorting the property tables after every change is not what this target is about.
  ptrCommonVolatileMemory->sortDisabled = 1;
  ptrZulBatAgentObjects->ucZulBatEnableVirtualStrings = virtualStringsDisabled;
  // Small plants keep an input cheap (40 jars and their properties cost seconds under
  // the sanitizers); the ranges of the counts were checked above.
  for (int s = 0; s < kSetupStrings; ++s) {
    SetupNumber& jars = g_settings.strings[s].jars;
    if (jars.Given() && jars.value > kFuzzJars) jars.value = kFuzzJars;
    SetupNumber& perSubstring = g_settings.splits[s].jarsPerSubstring;
    if (perSubstring.Given() && perSubstring.value > kFuzzJars) perSubstring.value = kFuzzJars;
  }
  ApplySetupSettings(g_settings, &g_report);
  Check(ptrZulBatAgentObjects->usZulBatStrings <= kSetupStrings);
  return 0;
}
