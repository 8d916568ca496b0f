/*
 * Starts the cell-poll daemon with its settings and hooks and returns its exit code.
 */
#include "cellpoll/cellpoll_process.h"

int main(int argc, char** argv) { return RunDaemon(CellpollSettings(), CellpollHooks(), argc, argv); }
