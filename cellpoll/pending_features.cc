#include "cellpoll/pending_features.h"

void Equalize(int, int) {}
void HandleElectrolyteSensor(int, int, uint16_t, uint8_t) {}
void CalibrateElectrolyteLevel(int, int, uint16_t) {}
void ProcessThermalinkGroup(int) {}
