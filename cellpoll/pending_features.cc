#include "cellpoll/pending_features.h"

void HandleAdmittanceMeasurements(int, uint16_t, int, uint16_t) {}
void GetBirthCert(int, int, uint16_t) {}
void Equalize(int, int) {}
void HandleElectrolyteSensor(int, int, uint16_t, uint8_t) {}
void CalibrateElectrolyteLevel(int, int, uint16_t) {}
void ProcessThermalinkGroup(int) {}
