// Table handlers of the standard subtrees: the entity MIB (1.3.6.1.2.1.47) and the
// SCTE HMS property, alarm and common tables (1.3.6.1.4.1.5591), plus the maker's
// entity status table. Each is an S_AFUN leaf of the MIB tree.
#pragma once

#include <cstdint>

// Milliseconds of get_ticks at the last entity change (entLastChangeTime.0).
extern uint32_t entLastChangeTime;
// Non-zero when an entity change must be announced with the configuration-change
// trap; the housekeeping step of the run loop sends it and clears this (declared by
// the run loop as well).
extern int32_t pendingEntityTrap;
// Value of the maker's productID scalar.
constexpr int16_t productID = 1;

// Stores the time of an entity change and asks for the configuration-change trap.
void SendTrapAndUpdateTime();
// Sets alarmDetectionControl to "enabled" (2).
void InitHeCommonMIB();

int EntityPhyTable(uint16_t* op);
int EntityPhyContainsTable(uint16_t* op);
int AnalogTable(uint16_t* op);
int DiscreteTable(uint16_t* op);
int AlarmTable(uint16_t* op);
int HeCommonTable(uint16_t* op);
int HandleSelectedHecommonObjects(uint16_t* op);
int HeCommonLogTable(uint16_t* op);
int ZulEntityStatusTable(uint16_t* op);
int ZulProductId(uint16_t* op);
