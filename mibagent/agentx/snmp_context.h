// The request context of the sub-agent and the static MIB tree it walks. One request
// at a time lives in `scon`; the tree is a set of STBL arrays whose leaves are handler
// functions that read or write the shared database. Nothing here knows net-snmp, so
// the walk can be driven directly by tests and the fuzzer.
#pragma once

#include <cstdint>

// Result codes of handlers and of the walk: the SNMP error numbers, plus "not here,
// try the next sub-identifier", which never leaves the walk.
enum WalkResult : int32_t {
  kWalkNoError = 0,
  kWalkTooBig = 1,
  kWalkNoSuchName = 2,
  kWalkBadValue = 3,
  kWalkGenError = 5,
  kWalkNotHere = 6,
};

// Request kinds in snmp_context::flags.
constexpr uint8_t kFlagGetNext = 1;    // GETNEXT past the request: first existing object wins
constexpr uint8_t kFlagSetCheck = 2;   // SET validation: check only
constexpr uint8_t kFlagSetCommit = 8;  // SET commit: store

// PDU commands handed to the walk.
constexpr int kCommandGet = 0xA0;
constexpr int kCommandGetNext = 0xA1;
constexpr int kCommandSet = 0xA3;

// Value types of scon.asntyp (BER tags).
constexpr uint8_t kAsnInteger = 2;
constexpr uint8_t kAsnOctetString = 4;
constexpr uint8_t kAsnObjectId = 6;

constexpr int kObjidWords = 129;        // 128 components and the terminating 0
constexpr int kMaxRequestComponents = 128;
constexpr int kValueBufferBytes = 256;  // value of one request (strings, encoded OIDs)

struct snmp_context {
  int32_t intval;          // integer read for a GET or supplied by a SET
  uint16_t stroff;         // not used by the agent
  uint16_t strseg;         // not used by the agent
  uint16_t strlen;         // bytes of the string or encoded OID at outptr
  uint8_t* conarr[4];      // not used by the agent
  uint8_t* conptr;         // not used by the agent
  uint16_t objid[kObjidWords];  // request OID, rewritten into the response OID
  uint16_t* objend;        // one past the last component a handler produced
  uint8_t* hdrptr;         // not used by the agent
  uint8_t* datptr;         // not used by the agent
  uint8_t* inpptr;         // walk depth in objid
  uint8_t* inpend;         // request length
  uint8_t* outptr;         // value buffer
  uint8_t flags;           // kFlag... bits; 0 = plain GET
  uint8_t asntyp;          // kAsn... type of the value produced
};

extern snmp_context scon;

// The value buffer behind scon.outptr.
extern uint8_t sconValueBuffer[kValueBufferBytes];

// Clears scon and points its depth counters and value buffer at the process's own.
void ResetSnmpContext();

// MIB tree entries.
enum StblType : uint16_t {
  S_LEER = 0,   // par = number of absent sub-identifiers
  S_AFUN = 1,   // handler function
  S_SEQU = 2,   // sub-table
  S_LEAF = 3,   // not used by the tree
  S_TABL = 4,   // not used by the tree
};
constexpr uint16_t S_TTICK_CLASS = 0x600;  // 0x6xx: a scalar time value
constexpr uint16_t S_TTICK = 0x6A3;

// Header kinds (entry 0's type).
constexpr uint16_t kTableSequence = 0;
constexpr uint16_t kTableGroup = 1;
constexpr uint16_t kTableRow = 2;

// A handler gets the objid word one level below its own sub-identifier.
using AfunHandler = int (*)(uint16_t* op);

struct STBL {
  uint16_t type;
  uint32_t par;  // header: highest sub-identifier; S_LEER: gap width
  AfunHandler fun;
  const STBL* sub;
  const uint32_t* tick;
};

constexpr STBL StblHeader(uint16_t kind, uint32_t highest) { return {kind, highest, nullptr, nullptr, nullptr}; }
constexpr STBL StblGap(uint32_t width) { return {S_LEER, width, nullptr, nullptr, nullptr}; }
constexpr STBL StblFun(AfunHandler fun) { return {S_AFUN, 0, fun, nullptr, nullptr}; }
constexpr STBL StblSub(const STBL* table) { return {S_SEQU, 0, nullptr, table, nullptr}; }
constexpr STBL StblTick(const uint32_t* variable) { return {S_TTICK, 0, nullptr, nullptr, variable}; }

// Walks `table` for the request in scon (depth *scon.inpptr). command is kCommand...;
// nesting counts the recursion (pass a counter holding 0). Returns a WalkResult; on
// success *scon.inpptr is the response OID's length.
int ProcessMIBtable(snmp_context* context, const STBL* table, int* nesting, int command);

// Request words still available at `op` (0 once the walk has moved past the
// request: the first existing object wins from there).
uint32_t RequestWordsAt(const uint16_t* op);
// The command of the request being walked (kCommand...).
extern int sconCommand;
inline bool IsGetNext() { return sconCommand == kCommandGetNext; }
// True once a GETNEXT has moved past the request.
inline bool InFirstMode() { return (scon.flags & kFlagGetNext) != 0; }
inline bool IsSet() { return (scon.flags & (kFlagSetCheck | kFlagSetCommit)) != 0; }
inline bool IsCommit() { return (scon.flags & kFlagSetCommit) != 0; }
// Position of `op` in scon.objid.
inline uint32_t ObjidPosition(const uint16_t* op) { return static_cast<uint32_t>(op - scon.objid); }
// Zeroes objid from `op` to its end.
void ClearObjidFrom(uint16_t* op);

// Scalars: for getNext appends the instance 0 when it is missing and returns 0; a
// request already at ".0" (or beyond) is cleared and answered with 6. For GET/SET the
// instance must be exactly ".0" (else 2).
int HandleScalarGetNext(uint16_t* op);

// Stores a GET result in scon: 0x2A3 32-bit integer, 0x223 16-bit integer, 0x123 an
// encoded OID (length byte, bytes), 0x23 a terminated string (at most 32 bytes).
void snmp_leaf(uint16_t type, const void* pointer);
constexpr uint16_t kLeafInt16 = 0x223;
constexpr uint16_t kLeafInt32 = 0x2A3;
constexpr uint16_t kLeafOid = 0x123;
constexpr uint16_t kLeafString = 0x23;
