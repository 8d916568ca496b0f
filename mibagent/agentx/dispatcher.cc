#include "mibagent/agentx/dispatcher.h"

#include <cstdio>
#include <cstring>

#include "mibagent/agentx/leaf_handlers.h"

namespace {

// Copies the request OID into objid. A GETNEXT for an OID before the root starts at
// the root; one whose component does not fit a 16-bit word continues after the
// prefix before it. Returns false when no object can answer.
bool ConstructSnmpContext(const AgentXmibs_t& slot, RequestKind kind, const uint32_t* name,
                          uint32_t length, const RequestValue* value) {
  const bool getNext = kind == RequestKind::kGetNext;
  int order = 0;  // request against the root: -1 before, 0 inside, 1 after
  for (uint32_t i = 0; i < slot.len; ++i) {
    if (i >= length) {
      order = -1;
      break;
    }
    if (name[i] != slot.cmpid[i]) {
      order = name[i] < slot.cmpid[i] ? -1 : 1;
      break;
    }
  }
  if (order != 0 && !getNext) return false;
  if (order > 0) return false;
  uint32_t words = length;
  if (order < 0) {
    words = slot.len;
    std::memcpy(scon.objid, slot.cmpid, slot.len * sizeof(uint16_t));
  } else {
    if (words > kMaxRequestComponents) {
      if (!getNext) return false;
      words = kMaxRequestComponents;
    }
    for (uint32_t i = 0; i < words; ++i) {
      if (name[i] <= 0xFFFF) {
        scon.objid[i] = static_cast<uint16_t>(name[i]);
        continue;
      }
      if (!getNext) return false;
      // Nothing has this component: go on after the prefix before it.
      uint32_t end = i;
      while (end > slot.len && scon.objid[end - 1] == 0xFFFF) --end;
      if (end <= slot.len) return false;
      ++scon.objid[end - 1];
      words = end;
      break;
    }
  }
  scon.objid[words] = 0;
  *scon.inpptr = static_cast<uint8_t>(slot.len);
  *scon.inpend = static_cast<uint8_t>(words);
  scon.objend = scon.objid + words;
  scon.outptr = sconValueBuffer;
  scon.flags = kind == RequestKind::kSetCheck ? kFlagSetCheck
               : kind == RequestKind::kSetCommit ? kFlagSetCommit
                                                 : 0;
  if ((kind == RequestKind::kSetCheck || kind == RequestKind::kSetCommit) && value != nullptr) {
    scon.asntyp = value->type;
    switch (value->type) {
      case kAsnOctetString: {
        // A value too long for the buffer is kept as too long, so the length check
        // refuses it; only what fits is copied.
        const uint32_t copied = value->length < kValueBufferBytes - 1 ? value->length : kValueBufferBytes - 1;
        if (copied > 0) std::memcpy(scon.outptr, value->bytes, copied);
        scon.outptr[copied] = 0;
        scon.strlen = static_cast<uint16_t>(value->length < 0xFFFF ? value->length : 0xFFFF);
        break;
      }
      case kAsnInteger:
        scon.intval = value->integer;
        break;
      case kAsnObjectId: {
        const uint32_t copied = value->length < kValueBufferBytes ? value->length : kValueBufferBytes;
        if (copied > 0) std::memcpy(scon.outptr, value->bytes, copied);
        scon.strlen = static_cast<uint16_t>(copied);
        break;
      }
      default:
        std::printf("%s unknown type %d\n\r", "ConstructSnmpContext()", value->type);
        break;
    }
  }
  return true;
}

}  // namespace

uint32_t ResponseLength() { return *scon.inpptr; }

int ProcessRequest(const AgentXmibs_t& slot, RequestKind kind, const uint32_t* name, uint32_t length,
                   const RequestValue* value) {
  ResetSnmpContext();
  if (slot.mib == nullptr || slot.len == 0 || slot.len > kMaxRequestComponents) return kWalkNoSuchName;
  if (!ConstructSnmpContext(slot, kind, name, length, value)) return kWalkNoSuchName;
  const bool set = kind == RequestKind::kSetCheck || kind == RequestKind::kSetCommit;
  const int command = kind == RequestKind::kGetNext ? kCommandGetNext : set ? kCommandSet : kCommandGet;
  const uint32_t requestWords = *scon.inpend;
  int nesting = 0;
  int result = ProcessMIBtable(&scon, slot.mib, &nesting, command);
  if (result == kWalkNotHere) result = kWalkNoSuchName;
  // A GET or SET answers the object it named, never a neighbour.
  if (result == kWalkNoError && kind != RequestKind::kGetNext && ResponseLength() != requestWords) {
    result = kWalkNoSuchName;
  }
  return result;
}
