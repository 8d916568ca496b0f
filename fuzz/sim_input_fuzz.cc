// The simulator's outside inputs: request bytes from the bus (assembled and answered),
// plant description files and control lines.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

#include "sim/control.h"
#include "sim/plant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sim::Plant plant;
  sim::DefaultPlant(&plant);
  // Seeded with a constant, so the random draws passed to AnswerFrame repeat identically whenever
  // the same input is run again.
  std::mt19937 random(1);
  sim::FrameAssembler assembler;
  for (size_t i = 0; i < size; ++i) {
    if (assembler.Push(data[i])) {
      sim::Reply reply;
      // The second argument alternates with the position of the byte that completed the frame:
      // index 4 gives 1, index 5 gives 2.
      sim::AnswerFrame(&plant, 1 + (i & 1), assembler.frame(), assembler.length(), &random, &reply);
    }
  }
  char error[128];
  static sim::Plant parsed;
  sim::ParsePlantDescription(reinterpret_cast<const char*>(data), size, &parsed, error, sizeof error);
  char line[300];
  // At most 299 bytes are copied, leaving room for the terminator; a 500-byte input becomes 299
  // characters, and an embedded zero byte ends the line sooner.
  size_t n = size < sizeof line - 1 ? size : sizeof line - 1;
  std::memcpy(line, data, n);
  line[n] = '\0';
  // Static, so the 16 KiB buffer is not placed on the stack on every call.
  static char reply[16384];
  sim::HandleControlLine(&plant, line, reply, sizeof reply);
  return 0;
}
