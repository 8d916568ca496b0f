/*
 * Opens a Hardware_Map by mapping, through MapRegisterBlock, the system-page-sized block
 * containing a physical address, and closes it by unmapping that block.
 */
#include "common/platform/hardware_map.h"

#include <unistd.h>

#include <cerrno>

#include "common/platform/board.h"

namespace platform {

int OpenHardwareMap(Hardware_Map* map, uint64_t physicalAddress) {
  if (map == nullptr) return EINVAL;
  long page = sysconf(_SC_PAGESIZE);
  // If sysconf fails, a 4096-byte page is assumed.
  if (page <= 0) page = 4096;
  map->fd = -1;
  map->regMemFd = -1;
  map->pageSize = static_cast<int32_t>(page);
  map->mapMask = static_cast<uint32_t>(page - 1);
  // Rounds down to the page start: with 4096-byte pages, mapMask is 0xFFF and 0xFFFFF400 maps from
  // 0xFFFFF000.
  map->offset = physicalAddress & ~static_cast<uint64_t>(map->mapMask);
  // errno is cleared first so a null result that set no errno reports EIO.
  errno = 0;
  map->map_base = MapRegisterBlock(static_cast<uint32_t>(map->offset),
                                   static_cast<uint32_t>(map->pageSize));
  if (map->map_base == nullptr) return errno != 0 ? errno : EIO;
  return 0;
}

void CloseHardwareMap(Hardware_Map* map) {
  // A null or already closed map is left alone, so closing twice does nothing.
  if (map == nullptr || map->map_base == nullptr) return;
  UnmapRegisterBlock(map->map_base, static_cast<uint32_t>(map->pageSize));
  map->map_base = nullptr;
  map->fd = -1;
  map->regMemFd = -1;
}

}  // namespace platform
