#include "common/model/virtual_strings.h"

#include "common/db/index_records.h"

OID VirtualStringPropertyOid(uint16_t column, uint16_t e) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 6, 1, column, e});
}
uint16_t CreateVirtualString(int) { return kNoRow; }
uint16_t CreateCombinedVirtualString(int) { return kNoRow; }
uint16_t CreateSplitVirtualStrings(int) { return kNoRow; }
int DeleteSubstrings(int, int) { return 0; }
int DeleteVirtualString(int) { return kNoRow; }
int DeleteReferencesToVirtualStrings(int) { return 0; }
int AddEntityIdToDeleteList(uint16_t*, int, uint16_t) { return -1; }
int InitializeVirtualString(uint16_t, int, int, int, int, int) { return 0; }
int InitializeVirtualStringCurrentAlarms(uint16_t) { return 0; }
int AddJarsToSubstring(int) { return -1; }
int RemoveJarsFromNonexistantSubstrings(int) { return 0; }
void UpdateSubstring(int, WorkingAlarmStatus*) {}
uint16_t GetTheSplitStringStatus(int) { return 1; }
uint16_t MergeStringStatus(uint16_t, uint16_t n) { return n; }
int UpdateTheVirtualStringAdmittanceStatus(int, int) { return 0; }
int UpdateTheVirtualStringPollingArrow(uint16_t, int) { return 0; }
int InitCombinedVirtualStrings(int) { return 0; }
void DisplayVirtualStrings() {}
int NextVirtualStringEntityID(int, int) { return 0; }
