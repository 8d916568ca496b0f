// A mapped page of peripheral registers and what it takes to release it. The sensor
// bus keeps one for its USART and one for the parallel I/O page; the controller's own
// I/O keeps more of the same kind.
#pragma once

#include <cstdint>

struct Hardware_Map {
  int32_t fd;                  // device the page came from (-1: none kept open)
  int32_t pageSize;            // bytes mapped
  volatile uint32_t* map_base; // first register of the page; null when not mapped
  uint64_t offset;             // physical address of the page
  uint32_t mapMask;            // pageSize - 1
  int32_t regMemFd;            // kept for display; -1 when closed
};

namespace platform {

// Maps the page holding `physicalAddress` (page-aligned with the system page size).
// 0 on success, else the errno of the failed step (the map stays closed).
int OpenHardwareMap(Hardware_Map* map, uint64_t physicalAddress);
// Releases the page; harmless on a map that is not open.
void CloseHardwareMap(Hardware_Map* map);
inline bool HardwareMapOpen(const Hardware_Map* map) {
  return map != nullptr && map->map_base != nullptr;
}
// The register `byteOffset` bytes into the page.
inline volatile uint32_t* HardwareRegister(const Hardware_Map* map, uint32_t byteOffset) {
  return map->map_base + byteOffset / sizeof(uint32_t);
}

}  // namespace platform
