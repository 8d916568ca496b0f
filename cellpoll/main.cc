#include "cellpoll/cellpoll_process.h"

int main(int argc, char** argv) { return RunCellpoll(argc, argv); }
