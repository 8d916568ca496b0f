// Property segments as mibagent reads them: the alarm checks and the SNMP property
// tables reach each analog and discrete record through the segment its row names.
#pragma once

#include <cstdint>

#include "common/db/shared_memory.h"

// Bytes of the catalogue segment `key`, 0 when it is not in the catalogue.
uint32_t CatalogueSegmentBytes(SegmentKey key);

// Attaches the segment under `key` and keeps the mapping for later calls: attaching
// and detaching for every record read cost most of an idle agent's CPU and slowed
// every SNMP cell. The segment id is looked up on every call, so a segment that main
// has removed or created anew is never read through a stale mapping. Fails as
// AttachExistingSharedMemory does (check with SegmentAttached). `bytes`, when given,
// receives how much of it may be read: its catalogue size, or less when the segment
// under the key is smaller (made by another build); 0 on failure.
void* AttachPropertySegment(SegmentKey key, uint32_t* bytes = nullptr);

// Gives back an address from AttachPropertySegment: a kept mapping stays, one made
// while every slot was taken is detached.
int ReleasePropertySegment(void* address);
