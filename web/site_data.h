// The JSON the pages fetch: the overview, one string with its jars, the alarms with
// the alarm log and the newest log lines, the remote units, the lithium packs, the
// settings an administrator edits, and the readings as CSV. Each reads the database as
// it stands and writes into the caller's buffer; false when the object asked for does
// not exist.
#pragma once

#include "web/out_buffer.h"

struct PageContext {
  const char* role;      // "user" or "administrator"
  bool factoryPassword;  // a shipped password is still in force
  const char* csrf;      // the session's CSRF token, for the page's changes
};

void WriteOverviewJson(OutBuffer* out, const PageContext& context);
bool WriteStringJson(OutBuffer* out, int stringNumber);
void WriteAlarmsJson(OutBuffer* out);
void WriteUnitsJson(OutBuffer* out);
// Every device behind each Modbus interface unit: its maker, counters and, once its
// pack is published as a virtual string, the pack's figures and its cells.
void WritePacksJson(OutBuffer* out);
void WriteSettingsJson(OutBuffer* out);
void WriteReadingsCsv(OutBuffer* out);

// The newest whole lines of a text file of at most `tailBytes` from its end, as a JSON
// list of strings (empty when the file cannot be read).
void WriteLogTailJson(OutBuffer* out, const char* boardPath, size_t tailBytes);
