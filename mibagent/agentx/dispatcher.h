// One request of the sub-agent, independent of the SNMP library: the request
// context is built from the request's OID and value, the slot's tree is walked, and
// the response (OID and value) is left in scon.
#pragma once

#include <cstdint>

#include "mibagent/agentx/mib_tree.h"

enum class RequestKind : uint8_t { kGet, kGetNext, kSetCheck, kSetCommit };

// The value of a SET as the library delivered it.
struct RequestValue {
  uint8_t type;          // BER tag (2 integer, 4 octet string, 6 OID, others refused)
  int32_t integer;       // integer types
  const uint8_t* bytes;  // octet strings, BER content of OIDs
  uint32_t length;
};

// Builds scon for the request (ConstructSnmpContext) and walks the slot's tree.
// Returns a WalkResult (never kWalkNotHere); on kWalkNoError the response OID is
// scon.objid[0 .. ResponseLength()) and the value is in scon by scon.asntyp.
// GET and SET answer only the exact object named; a GETNEXT answer always lies
// after the request.
int ProcessRequest(const AgentXmibs_t& slot, RequestKind kind, const uint32_t* name, uint32_t length,
                   const RequestValue* value);

uint32_t ResponseLength();
