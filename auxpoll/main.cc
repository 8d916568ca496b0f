/*
 * Runs auxpoll through RunDaemon with its settings and hooks.
 */
#include "auxpoll/auxpoll_process.h"

int main(int argc, char** argv) { return RunDaemon(AuxpollSettings(), AuxpollHooks(), argc, argv); }
