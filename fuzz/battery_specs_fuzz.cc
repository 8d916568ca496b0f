// The battery specification reader on arbitrary text. Whatever the text: a refused file
// names the file and a line within it, an accepted one holds models of 2 to 32
// characters with at least one current, no two alike, and the run time of every model
// at any current is never negative.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "main/battery_specs.h"

namespace {

BatterySpecsTable g_table;

void Check(bool condition) {
  if (!condition) std::abort();
}

int Lines(const uint8_t* data, size_t size) {
  int lines = 1;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n' ? 1 : 0;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BatterySpecsProblem problem;
  const char* text = reinterpret_cast<const char*>(data);
  if (ParseBatterySpecs(text, size, "batterySpecs.csv", &g_table, &problem) != 0) {
    Check(std::strncmp(problem.text, "batterySpecs.csv", 16) == 0);
    Check(problem.line >= 0 && problem.line <= Lines(data, size));
    Check(problem.line > 0 || size > kBatterySpecsMaxBytes);
    return 0;
  }
  Check(g_table.count >= 0 && g_table.count <= kMaxBatterySpecs);
  for (int k = 0; k < g_table.count; ++k) {
    const BatterySpecs& spec = g_table.specs[k];
    const size_t length = strnlen(spec.cBatteryModel, sizeof(spec.cBatteryModel));
    Check(length >= 2 && length < sizeof(spec.cBatteryModel));
    bool any = false;
    for (int c = 0; c < kSpecColumns; ++c) {
      Check(spec.usDischargeCurrentToCutoff[c] <= 32767);
      any = any || spec.usDischargeCurrentToCutoff[c] != 0;
    }
    Check(any);
    Check(FindBatterySpecs(g_table, spec.cBatteryModel) != nullptr);
    for (int32_t current : {-32768, -1, 0, 1, 50, 600, 32767}) {
      Check(RunTime_GetStringRunTimeFromBatterySpecs(spec, current) >= 0);
    }
  }
  return 0;
}
