#include "main/controller.h"

int main(int argc, char** argv) { return RunController(argc, argv); }
