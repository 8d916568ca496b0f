// The console menu editor of a configuration file: lists the keys with their present
// and new values, changes a value, clones, removes and adds keys, adds values, and
// saves through ReconstructConfigFile.
#pragma once

#include "config/config_file.h"
#include "config/console_input.h"

constexpr int kMenuCloneKey = 94;
constexpr int kMenuRemoveKey = 95;
constexpr int kMenuAddKey = 96;
constexpr int kMenuAddValue = 97;  // "Reload the DNP3 Map" for the DNP3 pseudo file
constexpr int kMenuExit = 98;
constexpr int kMenuSave = 99;

// Prints the keys and the commands the file type offers.
void DisplayMenu(const ConfigParamList* list, ConsoleStreams& io);
// Reads one item and carries it out. The item (kMenuExit also at the end of input),
// or 0 for an item that is no choice.
int SelectMenuItem(ConfigParamList* list, ConsoleStreams& io);
// The commands; each returns 0 when it changed the list, -1 when it was cancelled.
int AddValue(ConfigParamList* list, ConsoleStreams& io);
int CloneKey(ConfigParamList* list, ConsoleStreams& io);
int AddKey(ConfigParamList* list, ConsoleStreams& io);
// Menu and selection until the operator leaves. kMenuSave when the file was saved,
// kMenuExit when left without saving (or the save failed).
int DisplayConfigFile(ConfigParamList* list, ConsoleStreams& io);
