/*
 * Copies the two web passwords between the nonvolatile common record and a ConfigParamList.
 * GetPasswords builds one row per password holding its current value. SavePasswords checks every
 * valid new value's length before storing any, then overwrites the matching fields and requests a
 * write of the nonvolatile data file.
 */
#include "config/passwords.h"

#include <cstdio>
#include <cstring>

#include "common/db/shared_memory.h"
#include "common/records/catalogue.h"
#include "common/records/common_records.h"

namespace {

// Unknown keys give nullptr, which SavePasswords skips.
uint8_t* PasswordField(const char* key) {
  if (std::strcmp(key, kAdministratorPasswordKey) == 0) return ptrCommonNonvolatileMemory->webPassword2;
  if (std::strcmp(key, kUserPasswordKey) == 0) return ptrCommonNonvolatileMemory->webPassword1;
  return nullptr;
}

void AddPassword(ConfigParamList* list, const char* key) {
  // Each call takes the next row and counts it in keys.
  ConfigParameter* p = &list->param[list->keys++];
  std::memset(p, 0, sizeof(*p));
  std::snprintf(p->paramKey, sizeof(p->paramKey), "%s", key);
  // The field need not be terminated: at most its 32 bytes are taken.
  const uint8_t* field = PasswordField(key);
  const size_t length = strnlen(reinterpret_cast<const char*>(field), kWebPasswordLength + 1);
  std::memcpy(p->oldValue[0].stringValue, field, length > kWebPasswordLength ? kWebPasswordLength : length);
  p->oldValue[0].valueType = vt_string;
  p->oldValue[0].valid = 1;
  p->oldValues = 1;
}

}  // namespace

int GetPasswords(ConfigParamList* list) {
  if (list == nullptr || !SegmentAttached(ptrCommonNonvolatileMemory)) return -1;
  InitConfigFile(list, "", "", ft_miscData);
  AddPassword(list, kAdministratorPasswordKey);
  AddPassword(list, kUserPasswordKey);
  return 0;
}

int SavePasswords(ConfigParamList* list) {
  if (list == nullptr || !SegmentAttached(ptrCommonNonvolatileMemory)) return -1;
  // Checking all rows first means a single over-long value leaves both fields untouched.
  for (int row = 0; row < list->keys; ++row) {
    const Value& v = list->param[row].newValue[0];
    if (v.valid != 0 && std::strlen(v.stringValue) > static_cast<size_t>(kWebPasswordLength)) {
      std::printf("SavePasswords() %s longer than %d characters, nothing saved\n\r",
                  list->param[row].paramKey, kWebPasswordLength);
      return -1;
    }
  }
  int changed = 0;
  for (int row = 0; row < list->keys; ++row) {
    const Value& v = list->param[row].newValue[0];
    uint8_t* field = PasswordField(list->param[row].paramKey);
    if (v.valid == 0 || field == nullptr) continue;
    // Cleared first so that a shorter password leaves no tail of the old one.
    std::memset(field, 0, 32);
    std::memcpy(field, v.stringValue, std::strlen(v.stringValue));
    ++changed;
  }
  // Without the volatile segment, the change stays in memory only.
  if (changed > 0 && SegmentAttached(ptrCommonVolatileMemory)) {
    ptrCommonVolatileMemory->writeNonvolatileDataFile++;
  }
  list->cChangesMade = 0;
  // The number of fields stored; 0 when no row had a valid value.
  return changed;
}
