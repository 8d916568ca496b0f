/*
 * Runs the controller daemon through the shared daemon frame with main's settings, hooks and
 * command line.
 */
#include "main/main_process.h"

int main(int argc, char** argv) { return RunDaemon(MainSettings(), MainHooks(), argc, argv); }
