// The e-mail settings of /home/admin/conf/mail.conf. A bad file never replaces good
// settings: it is reported by file and key, and the settings in use stay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mibagent/mail/email_message.h"

constexpr const char* kMailConfFile = "/home/admin/conf/mail.conf";
constexpr const char* kMailConfBackup = "/home/admin/conf/backup/mail.conf";

// Parses mail.conf text into `out` (only the settings fields). 0, or -1 with the reason
// (file and key) in `why`; `out` is then unchanged.
int ParseEmailSettings(const char* text, size_t length, EmailMessage* out, char* why,
                       size_t whySize);
// Reads the file (board path, below the site root) and parses it. A missing file is a
// failure too.
int LoadEmailSettings(EmailMessage* out, char* why, size_t whySize);

// One loaded copy of the settings (the alarm mail and the test mail keep one each).
struct EmailSettingsCopy {
  EmailMessage settings;
  bool loaded;
  uint32_t generation;  // reload generation the copy was loaded at
};

// Loads the copy when it was never loaded or a reload was asked for since
// (reinitializeEmailSettings = 1 in the common record; the flag is cleared here and
// every copy reloads on its next use). A failed load is reported through the error
// queue and leaves the copy's settings as they were, marked not loaded.
void RefreshEmailSettings(EmailSettingsCopy* copy);
