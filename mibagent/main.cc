/*
 * Hands the mibagent's settings and hooks to the shared daemon frame.
 */
#include "mibagent/mibagent_process.h"

int main(int argc, char** argv) { return RunDaemon(MibagentSettings(), MibagentHooks(), argc, argv); }
