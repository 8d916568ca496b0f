/*
 * Holds the single request context and walks the static STBL tree for it. ResetSnmpContext must
 * run before a walk: it points the depth and request-length bytes at file-local counters and the
 * value pointer at sconValueBuffer. ProcessMIBtable recurses through sub-tables via RunEntry. It
 * writes each chosen sub-identifier into scon.objid, so the request OID becomes the response OID,
 * and calls handler functions or the scalar tick path at the leaves. Once a GETNEXT passes the
 * requested OID it sets a first-object flag in scon.flags, which RequestWordsAt and ClearObjidFrom
 * carry down to handlers.
 */
#include "mibagent/agentx/snmp_context.h"

#include <cstring>

snmp_context scon;
int sconCommand = kCommandGet;
uint8_t sconValueBuffer[kValueBufferBytes];

namespace {
uint8_t walkDepth = 0;
uint8_t requestLength = 0;
constexpr int kMaxNesting = 16;  // the tree is 12 levels deep at most
}  // namespace

void ResetSnmpContext() {
  std::memset(static_cast<void*>(&scon), 0, sizeof(scon));
  walkDepth = 0;
  requestLength = 0;
  scon.inpptr = &walkDepth;
  scon.inpend = &requestLength;
  scon.outptr = sconValueBuffer;
  scon.objend = scon.objid;
}

uint32_t RequestWordsAt(const uint16_t* op) {
  if (IsGetNext() && (scon.flags & kFlagGetNext) != 0) return 0;
  const uint32_t position = ObjidPosition(op);
  const uint32_t length = *scon.inpend;
  return position < length ? length - position : 0;
}

void ClearObjidFrom(uint16_t* op) {
  uint16_t* end = scon.objid + kObjidWords;
  // A pointer outside objid clears nothing.
  if (op >= scon.objid && op < end) std::memset(op, 0, (end - op) * sizeof(uint16_t));
}

namespace {

// From here on the request below this point no longer counts: the first existing
// object wins (the walk has moved past the request).
void EnterFirstMode(uint16_t* from) {
  scon.flags |= kFlagGetNext;
  ClearObjidFrom(from);
}

int RunEntry(snmp_context* context, const STBL& entry, uint32_t depth, int* nesting, int command) {
  uint16_t* here = context->objid + depth;
  switch (entry.type) {
    case S_SEQU: {
      *context->inpptr = static_cast<uint8_t>(depth + 1);
      const int result = ProcessMIBtable(context, entry.sub, nesting, command);
      // Restoring the depth lets the caller's next entry start again at this level.
      if (result != kWalkNoError) *context->inpptr = static_cast<uint8_t>(depth);
      return result;
    }
    case S_AFUN: {
      // Presetting objend just past this entry's word means a handler that appends nothing yields
      // an OID ending at its own sub-identifier.
      context->objend = here + 1;
      const int result = entry.fun(here + 1);
      if (result == kWalkNoError) {
        *context->inpptr = static_cast<uint8_t>(context->objend - context->objid);
      }
      return result;
    }
    default:  // S_TTICK: one scalar time value, instance 0
      // Any scalar failure becomes not-here: GETNEXT moves on to the next entry, and
      // ProcessMIBtable turns it into no-such-name for GET.
      if (HandleScalarGetNext(here + 1) != kWalkNoError) return kWalkNotHere;
      if (IsSet()) return kWalkNoSuchName;
      context->intval = static_cast<int32_t>(*entry.tick);
      context->asntyp = kAsnInteger;
      context->objend = here + 2;
      *context->inpptr = static_cast<uint8_t>(depth + 2);
      return kWalkNoError;
  }
}

}  // namespace

int ProcessMIBtable(snmp_context* context, const STBL* table, int* nesting, int command) {
  if (table == nullptr || *nesting >= kMaxNesting) return kWalkNoSuchName;
  if (*nesting == 0) sconCommand = command;
  ++*nesting;
  const uint32_t depth = *context->inpptr;
  const bool getNext = command == kCommandGetNext;
  uint16_t* here = context->objid + depth;
  int result = kWalkNotHere;
  // There must be room for this level's word and at least one below it; with 129 words, depth 127
  // or more is refused.
  if (depth + 2 >= kObjidWords) {
    --*nesting;
    return kWalkNoSuchName;
  }
  const uint32_t available = RequestWordsAt(here);
  // A GETNEXT whose request ends above this level answers with the first existing entry here.
  if (getNext && available == 0) EnterFirstMode(here);
  const uint32_t requested = available > 0 ? *here : 0;

  uint32_t sub = 1;
  // `sub` tracks entry i's sub-identifier: a gap advances it by its width, and any other entry by
  // one. Example: with entries A, B, a gap of 2 and C, C answers 5. A GETNEXT for 4 skips A and B,
  // finds 4 < 5, enters first mode and tries C.
  for (uint32_t i = 1; i <= table[0].par; ++i) {
    const STBL& entry = table[i];
    if (entry.type == S_LEER) {
      sub += entry.par;
      continue;
    }
    const bool served = entry.type == S_SEQU || entry.type == S_AFUN ||
                        (entry.type & 0xF00) == S_TTICK_CLASS;
    if (!served) {  // value-class entries are not walked
      ++sub;
      continue;
    }
    if (getNext) {
      if ((context->flags & kFlagGetNext) == 0) {
        if (requested > sub) {
          ++sub;
          continue;
        }
        if (requested < sub) EnterFirstMode(here + 1);
      }
      *here = static_cast<uint16_t>(sub);
    } else if (requested != sub || available == 0) {
      ++sub;
      continue;
    }
    result = RunEntry(context, entry, depth, nesting, command);
    if (result == kWalkNoError || result == kWalkTooBig || result == kWalkBadValue ||
        result == kWalkGenError) {
      break;
    }
    if (!getNext) {  // GET/SET: the named object does not exist
      result = kWalkNoSuchName;
      break;
    }
    // Not here: everything below this level is done with; the next entry's first
    // object is the answer.
    EnterFirstMode(here + 1);
    result = kWalkNotHere;
    ++sub;
  }
  if (result == kWalkNotHere) result = kWalkNoSuchName;
  // On failure the OID below this level is cleared. For GETNEXT this level's own word is cleared
  // too, since it holds the last sub-identifier tried.
  if (result != kWalkNoError) ClearObjidFrom(here + (getNext ? 0 : 1));
  --*nesting;
  return result;
}

int HandleScalarGetNext(uint16_t* op) {
  const uint32_t available = RequestWordsAt(op);
  if (IsGetNext()) {
    if (available == 0) {
      op[0] = 0;
      scon.objend = op + 1;
      return kWalkNoError;
    }
    ClearObjidFrom(op);
    return kWalkNotHere;
  }
  if (available != 1 || op[0] != 0) return kWalkNoSuchName;
  scon.objend = op + 1;
  return kWalkNoError;
}

void snmp_leaf(uint16_t type, const void* pointer) {
  const uint16_t kind = (type >> 8) & 0x0F;
  if (kind == 2) {
    // 0x2A3 has bit 0x80 set and is read as 32 bits; 0x223 lacks it and is read as 16 bits,
    // sign-extended. memcpy allows an unaligned source.
    if ((type & 0x80) != 0) {
      int32_t value;
      std::memcpy(&value, pointer, sizeof(value));
      scon.intval = value;
    } else {
      int16_t value;
      std::memcpy(&value, pointer, sizeof(value));
      scon.intval = value;
    }
    scon.asntyp = kAsnInteger;
  } else if (kind == 1) {
    const uint8_t* bytes = static_cast<const uint8_t*>(pointer);
    const uint16_t length = bytes[0];
    std::memcpy(scon.outptr, bytes + 1, length);
    scon.strlen = length;
    scon.asntyp = kAsnObjectId;
  } else {
    const char* text = static_cast<const char*>(pointer);
    uint16_t length = 0;
    while (length < 32 && text[length] != '\0') ++length;
    std::memcpy(scon.outptr, text, length);
    scon.outptr[length] = 0;
    scon.strlen = length;
    scon.asntyp = kAsnOctetString;
  }
}
