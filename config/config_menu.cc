/*
 * Runs an interactive console editor over a parsed ConfigParamList. DisplayConfigFile repeatedly
 * prints the menu with DisplayMenu and carries out one choice with SelectMenuItem, until the
 * operator saves, exits, or input ends. Numbers 1 to keys pick a key whose value is edited in
 * place, and fixed numbers 94 to 99 run commands; misc-data and DNP3 lists get fewer commands.
 * Edits live in each row's newValue slots and markedForDeletion until the save. The save runs
 * SavePasswords for misc data and ReconstructConfigFile otherwise, and its result passes to
 * DisplayConfigFile through g_saveResult.
 */
#include "config/config_menu.h"

#include <strings.h>

#include <cstring>

#include "config/passwords.h"

namespace {

// The edits of a list while it is parsed again (the parse clears every row).
ConfigParameter g_savedRows[kConfigMaxKeys];
// Result of the last save of the menu (ReconstructConfigFile).
int g_saveResult = 0;

bool IsPseudoFile(const ConfigParamList* list) {
  // For these two file types the menu uses the one-value header and hides the clone, remove and
  // add commands.
  return list->fileType == ft_miscData || list->fileType == ft_dnp3Data;
}

// Values of the key as it will be written: one past the last present value.
int ValueSlotsUsed(const ConfigParameter& p) {
  // Gaps count, so the result is the last slot in use plus one. With old values in slots 0 and 1
  // and a new value in slot 3, the result is 4.
  int used = 0;
  for (int i = 0; i < kConfigMaxValues; ++i) {
    if (p.oldValue[i].valid != 0 || p.newValue[i].valid != 0) used = i + 1;
  }
  return used;
}

// Item number 1..keys of a key, or -1.
int AskKeyNumber(ConfigParamList* list, ConsoleStreams& io, const char* prompt) {
  std::fprintf(io.out, "%s", prompt);
  const int item = GetInteger(io);
  // Zero or any number past the last key cancels; otherwise the 1-based item becomes a row index.
  if (item < 1 || item > list->keys) return -1;
  return item - 1;
}

// Asks for value `index` (shown from 1) and stores it; empty keeps what is there.
int AskValue(ConfigParamList* list, ConsoleStreams& io, int row, int index, const char* prompt) {
  std::fprintf(io.out, prompt, index + 1);
  char text[kStringInputLength + 1];
  // An empty line or failed read returns -1 before SetConfigValue runs, so the slot keeps its
  // value. A single space is a real input and reaches SetConfigValue.
  if (GetString(io, text, 0) <= 0) return -1;
  return SetConfigValue(list, row, index, text);
}

void ChangeValue(ConfigParamList* list, ConsoleStreams& io, int row) {
  const ConfigParameter& p = list->param[row];
  int index = 0;
  // With one old value or none, slot 0 is edited without asking.
  if (p.oldValues > 1) {
    std::fprintf(io.out, "Enter the number of the value to Change(1 or 2 or 3...): ");
    const int number = GetInteger(io);
    if (number < 1 || number > p.oldValues) return;
    index = number - 1;
  }
  std::fprintf(io.out, "To remove a value enter a space\n\r");
  AskValue(list, io, row, index, "Enter New Value [%d]: ");
}

void RemoveKey(ConfigParamList* list, ConsoleStreams& io) {
  const int row = AskKeyNumber(list, io, "Enter the key number to remove: ");
  if (row < 0) return;
  // The row stays in the list and is listed as "Marked for Removal" until the save acts on the
  // mark.
  list->param[row].markedForDeletion = 1;
  ++list->cChangesMade;
  std::fprintf(io.out,
               "\n\rThis Key is marked for removal.\n\r"
               "The Key will be converted to a comment when he file is saved.\n\r");
}

// The '#' of a commented-out line "#<key>" (the key followed by a space or the line
// end, letter case ignored), or null.
char* FindCommentedKey(ConfigParamList* list, const char* key) {
  const size_t length = std::strlen(key);
  char* text = list->inputBuffer;
  char* end = text + list->inputLength;
  for (char* line = text; line < end;) {
    char* newline = static_cast<char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    char* lineEnd = newline != nullptr ? newline : end;
    // The length check makes sure the line holds '#' plus at least the key, so the compare stays
    // inside the line.
    if (line[0] == '#' && static_cast<size_t>(lineEnd - line) > length &&
        strncasecmp(line + 1, key, length) == 0) {
      // When the key runs to the end of the line (or of the buffer), it counts as followed by a
      // newline. "#dhcpClient" at the buffer end matches "dhcpClient"; "#dhcpClientX" does not.
      const char after = line + 1 + length < lineEnd ? line[1 + length] : '\n';
      if (after == ' ' || after == '\r' || after == '\n') return line;
    }
    // A last line without '\n' ends at the end of the buffer, which ends the loop.
    line = newline != nullptr ? newline + 1 : end;
  }
  return nullptr;
}

// Parses the edited buffer again and puts the pending edits back on their lines (the
// lines have not moved) and the keys added in memory after them.
void ReparseKeepingEdits(ConfigParamList* list) {
  const int keys = list->keys;
  // The row count is taken before the parse replaces it.
  std::memcpy(g_savedRows, list->param, sizeof(ConfigParameter) * static_cast<size_t>(keys));
  DeconstructConfigFile(list, 1);
  for (int old = 0; old < keys; ++old) {
    const ConfigParameter& saved = g_savedRows[old];
    // A row without paramPtr has no line in the buffer. It is appended after the parsed rows, or
    // dropped if the list is already full.
    if (saved.paramPtr == nullptr) {
      if (list->keys < kConfigMaxKeys) list->param[list->keys++] = saved;
      continue;
    }
    for (int row = 0; row < list->keys; ++row) {
      ConfigParameter& p = list->param[row];
      // Matching by paramPtr works because the only buffer edit was one byte changed in place, so
      // the reparsed rows point at the same lines as before.
      if (p.paramPtr != saved.paramPtr) continue;
      // Only pending edits are carried over; present values come from the fresh parse. The
      // uncommented key gets a row of its own with no edits.
      std::memcpy(p.newValue, saved.newValue, sizeof(p.newValue));
      p.newValues = saved.newValues;
      p.markedForDeletion = saved.markedForDeletion;
      break;
    }
  }
}

}  // namespace

void DisplayMenu(const ConfigParamList* list, ConsoleStreams& io) {
  if (IsPseudoFile(list)) {
    std::fprintf(io.out, "item #   Key                 (presentValue) -> newValue\n\r");
  } else {
    std::fprintf(io.out,
                 "item #   Key    (presentValue1) (presentValue2)... -> newValue1 newValue2...\n\r");
  }
  for (int row = 0; row < list->keys; ++row) {
    const ConfigParameter& p = list->param[row];
    std::fprintf(io.out, " %2d - %s", row + 1, p.paramKey);
    for (int i = 0; i < p.oldValues && i < kConfigMaxValues; ++i) {
      if (p.oldValue[i].valid != 0) std::fprintf(io.out, " (%s)", p.oldValue[i].stringValue);
    }
    if (p.markedForDeletion != 0) std::fprintf(io.out, "  Marked for Removal");
    if (p.newValues > 0) {
      std::fprintf(io.out, " ->");
      const int used = ValueSlotsUsed(p);
      for (int i = 0; i < used; ++i) {
        if (p.newValue[i].valid != 0) {
          std::fprintf(io.out, " %s", p.newValue[i].stringValue);
        } else if (p.oldValue[i].valid != 0) {
          std::fprintf(io.out, " (%s)", p.oldValue[i].stringValue);
        }
      }
    }
    std::fprintf(io.out, "\n\r");
  }
  std::fprintf(io.out, "\n\r");
  if (!IsPseudoFile(list)) {
    std::fprintf(io.out, " %2d - Clone a key\n\r", kMenuCloneKey);
    std::fprintf(io.out, " %2d - Remove a Key\n\r", kMenuRemoveKey);
    std::fprintf(io.out, " %2d - Add a Key\n\r", kMenuAddKey);
    std::fprintf(io.out, " %2d - Add a value to an existing key\n\r", kMenuAddValue);
  } else if (list->fileType == ft_dnp3Data) {
    std::fprintf(io.out, " %2d - Reload the DNP3 Map\n\r", kMenuAddValue);
  }
  std::fprintf(io.out, " %2d - Exit without Saving\n\r", kMenuExit);
  std::fprintf(io.out, " %2d - Save Changes and Exit this Menu\n\r", kMenuSave);
  std::fprintf(io.out, "Select an item: ");
}

int AddValue(ConfigParamList* list, ConsoleStreams& io) {
  std::fprintf(io.out, "Enter the number of the Key to add the value to (zero to cancel): ");
  const int item = GetInteger(io);
  if (item < 1 || item > list->keys) return -1;
  const int row = item - 1;
  // The value goes into the first slot past the last one in use. A key that already fills all
  // kConfigMaxValues slots is refused.
  const int used = ValueSlotsUsed(list->param[row]);
  if (used >= kConfigMaxValues) {
    std::fprintf(io.out, "Too many Values for this key?\n\r");
    return -1;
  }
  return AskValue(list, io, row, used, "Enter value %d: ");
}

int CloneKey(ConfigParamList* list, ConsoleStreams& io) {
  const int source = AskKeyNumber(list, io, "Enter the number of the Key to clone: ");
  if (source < 0) return -1;
  // A negative row means no row was added, and the clone stops there.
  const int row = AddConfigKey(list, list->param[source].paramKey);
  if (row < 0) return -1;
  const int values = ValueSlotsUsed(list->param[source]);
  for (int i = 0; i < values; ++i) {
    // A non-zero result (an empty line, or SetConfigValue refusing the text) falls back to the
    // source's new value, or else its old value, for that slot.
    if (AskValue(list, io, row, i, "Enter value %d: ") != 0) {
      // Nothing typed: the clone keeps the value of the key it was made from.
      const ConfigParameter& from = list->param[source];
      const Value& v = from.newValue[i].valid != 0 ? from.newValue[i] : from.oldValue[i];
      if (v.valid != 0) SetConfigValue(list, row, i, v.stringValue);
    }
    // Stops asking once input has ended, instead of copying the remaining slots one by one.
    if (io.ended != 0) break;
  }
  return 0;
}

int AddKey(ConfigParamList* list, ConsoleStreams& io) {
  std::fprintf(io.out, "Enter the new Key: ");
  char key[kStringInputLength + 1];
  if (GetString(io, key, 0) <= 0) return -1;
  // Keys must be one word and must not start with '#', which would make the line a comment.
  if (std::strchr(key, ' ') != nullptr || key[0] == '#') {
    std::fprintf(io.out, "A key is one word\n\r");
    return -1;
  }
  char* commented = FindCommentedKey(list, key);
  if (commented != nullptr) {
    *commented = ' ';
    ++list->cChangesMade;
    std::fprintf(io.out,
                 "Key Found in the file, Rebuilding the Menu with the key and its values\n\r");
    ReparseKeepingEdits(list);
    return 0;
  }
  std::fprintf(io.out, "Key not found, Adding key '%s'\n\r", key);
  const int row = AddConfigKey(list, key);
  if (row < 0) return -1;
  std::fprintf(io.out, "Enter the number of values associated with this key (0 to %d): ",
               kConfigMaxValues);
  const int count = GetInteger(io);
  // Zero or an out-of-range count leaves the new key with no values; it still counts as added.
  if (count < 1 || count > kConfigMaxValues) return 0;
  for (int i = 0; i < count && io.ended == 0; ++i) {
    AskValue(list, io, row, i, "Enter value %d: ");
  }
  return 0;
}

int SelectMenuItem(ConfigParamList* list, ConsoleStreams& io) {
  const int item = GetInteger(io);
  // End of input ends the menu as if the exit item was chosen, before anything else is dispatched.
  if (io.ended != 0) return kMenuExit;
  const bool pseudo = IsPseudoFile(list);
  // Key numbers are checked before the fixed command numbers.
  if (item >= 1 && item <= list->keys) {
    ChangeValue(list, io, item - 1);
    return item;
  }
  switch (item) {
    case kMenuCloneKey:
      if (pseudo) return 0;
      CloneKey(list, io);
      return item;
    case kMenuRemoveKey:
      if (pseudo) return 0;
      RemoveKey(list, io);
      return item;
    case kMenuAddKey:
      if (pseudo) return 0;
      AddKey(list, io);
      return item;
    case kMenuAddValue:
      if (list->fileType == ft_miscData) return 0;
      // For DNP3 the item only goes back to the caller; nothing in the list is edited here.
      if (list->fileType != ft_dnp3Data) AddValue(list, io);
      return item;
    case kMenuExit:
      return item;
    case kMenuSave:
      // Any negative result from SavePasswords becomes -1. ReconstructConfigFile's result is kept
      // as it is, and any non-zero value counts as a failed save.
      g_saveResult = list->fileType == ft_miscData ? (SavePasswords(list) < 0 ? -1 : 0)
                                                   : ReconstructConfigFile(list);
      return item;
    default:
      return 0;
  }
}

int DisplayConfigFile(ConfigParamList* list, ConsoleStreams& io) {
  for (;;) {
    DisplayMenu(list, io);
    const int item = SelectMenuItem(list, io);
    // All other items, including ones that are not choices (0), redraw the menu and ask again.
    if (item == kMenuSave) return g_saveResult == 0 ? kMenuSave : kMenuExit;
    if (item == kMenuExit || io.ended != 0) return kMenuExit;
  }
}
