// simctl's board commands: the simulated controller board's record (inputs, button,
// AC line, board temperature, MAC memory, faults) set and shown in words and units.
// They act on the record directly, so they work whether or not sitesim runs.
#pragma once

#include <cstdio>

namespace sim {

extern const char* const kBoardUsage;
// argv: the words after "board". 0, 1 on failure, 2 on a usage error.
int BoardCommand(int argc, char** argv, FILE* out, FILE* err);

}  // namespace sim
