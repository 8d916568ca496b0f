// The simulator's control verbs, as simctl sends them: one text line in, one text
// reply out. Pure over the plant, so the same table serves simctl --help and tests.
#pragma once

#include <cstddef>

#include "sim/plant.h"

namespace sim {

struct ControlVerb {
  const char* name;
  const char* usage;
  const char* help;
};
extern const ControlVerb kControlVerbs[];
extern const int kControlVerbCount;

// Runs one command line against the plant. Writes the answer (ending in a newline)
// into `reply`; returns true when the command was accepted.
bool HandleControlLine(Plant* plant, const char* line, char* reply, size_t replySize);

}  // namespace sim
