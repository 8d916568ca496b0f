// The MIB tree served by the sub-agent: three registered roots, each a static tree
// of STBL tables whose leaves are the table handlers.
#pragma once

#include <cstdint>

#include "mibagent/agentx/snmp_context.h"

constexpr int kAgentXSlots = 4;

struct AgentXmibs_t {
  uint16_t len;          // components of the root; 0 ends the table
  uint16_t cmpid[128];   // the root OID
  const STBL* mib;       // the root table
  const char* name;      // registration name
};

// entity_mib (1.3.6.1.2.1.47), scteRoot_mib (1.3.6.1.4.1.5591), zulRoot_mib
// (1.3.6.1.4.1.61937), then the closing slot.
extern const AgentXmibs_t agentXmibs[kAgentXSlots];

// The root tables.
extern const STBL entity_mib[];
extern const STBL scteRoot_mib[];
extern const STBL zulRoot_mib[];

// The slot registered under `name`, or null.
const AgentXmibs_t* FindAgentXSlot(const char* name);
