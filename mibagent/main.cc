#include <cstdio>
#include <cstdlib>

#include "mibagent/agent_loop.h"

int main(int argc, char** argv) {
  // Output goes to files on the board and in simulation: keep whole lines together.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::exit(RunMibagent(argc, argv));
}
