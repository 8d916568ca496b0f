#include "main/controller_properties.h"

#include <cstddef>

#include "common/db/shared_memory.h"
#include "common/model/property_publishing.h"
#include "common/records/battery_records.h"
#include "common/records/oid.h"

namespace {

// The property segments of the three (shared_memory.cc's catalogue).
constexpr SegmentKey kFreeDriveSpaceKey = 111812;
constexpr SegmentKey kThumbDriveStatusKey = 111815;
constexpr SegmentKey kControllerStatusKey = 1114180;

// Statuses as the controller and the drive code number them: controller 1 discharge,
// 2 major, 3 minor, 6 normal; drive 1 ready to 4 timed out (0, not installed, is
// never a discrete value).
constexpr int kControllerStatusValues = 6;
constexpr int kThumbDriveStatusValues = 4;

// Free space in megabytes; the limits come disabled, an operator enables the low ones.
const AnalogPropertyDesc kFreeDriveSpace = {
    2, "Free Drive Space", kFreeDriveSpaceKey, &ptrZulSCFreeDriveSpaceAP,
    offsetof(ZulBatAgentDefinations, usZulSCFreeDriveSpace), 0, 10, 50, 32000, 32000, 5};
const DiscretePropertyDesc kThumbDriveStatus = {
    7, "Thumb Drive Status", kThumbDriveStatusKey, &ptrZulSCThumbDriveStatusDP,
    offsetof(ZulBatAgentDefinations, usZulSCThumbDriveStatus), kThumbDriveStatusValues};
const DiscretePropertyDesc kControllerStatus = {
    18, "Controller Status", kControllerStatusKey, &ptrZulBatControllerStatusDP,
    offsetof(ZulBatAgentDefinations, usZulBatControllerStatus), kControllerStatusValues};

}  // namespace

void RegisterControllerProperties() {
  if (!SegmentAttached(ptrZulBatAgentObjects)) return;
  // Controller scalars .8.1.n.0 and battery agent scalars .4.n.0 of the maker's subtree.
  const size_t size = sizeof(ZulBatAgentDefinations);
  InitAnalog(kFreeDriveSpace, MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 8, 1, 2, 0}), 0, size,
             rk_ctlr);
  InitDiscrete(kThumbDriveStatus, MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 8, 1, 7, 0}), 0, size,
               rk_ctlr);
  InitDiscrete(kControllerStatus, MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 18, 0}), 0, size,
               rk_ctlr);
}
