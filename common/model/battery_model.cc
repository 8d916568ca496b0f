#include "common/model/battery_model.h"

OID StringPropertyOid(uint16_t column, uint16_t s) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 3, 1, column, s});
}
OID JarPropertyOid(uint16_t column, uint16_t s, uint16_t j) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 4, 1, column, s, j});
}
uint16_t CreateString(int) { return kNoRow; }
uint16_t CreateBattery(int, int, int) { return kNoRow; }
uint16_t CreateBatteryString(int, int, int) { return kNoRow; }
uint16_t EraseJar(int) { return kNoRow; }
int EraseString(int) { return kNoRow; }
int InitJarBirthCertificate(uint16_t) { return -1; }
