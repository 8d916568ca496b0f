#include "common/model/model_hooks.h"

void EqualizeSubstringJar(int, int) {}
void LinkSubstringToUgm(int, uint16_t, uint16_t) {}
void CreateSubstringCurrentAlarms(uint16_t, int) {}
void DeleteFloatCurrentUnit(int) {}
