/*
 * Serves single stored values for the request held in scon. For a GET or GETNEXT each handler
 * reads its object into scon. For a SET it runs the shared range check in the validation pass and
 * writes the object only in the commit pass, and the 32-bit and byte handlers then raise the
 * update word in shared memory so that main stores the nonvolatile record. The OID helpers convert
 * between component lists and BER content bytes in both directions.
 */
#include "mibagent/agentx/leaf_handlers.h"

#include <cstring>
#include <ctime>

#include "common/records/common_records.h"
#include "common/db/shared_memory.h"
#include "common/util/date_time.h"
#include "mibagent/agentx/snmp_context.h"

namespace {

// Checks an integer SET; returns -1 to go on (commit), else the result.
int CheckIntegerSet(int32_t max, int32_t min) {
  // Equal bounds mark the object read-only, refused before the value's type is looked at.
  if (max == min) return kWalkNoSuchName;
  if (scon.asntyp != kAsnInteger) return kWalkBadValue;
  if (scon.intval > max || scon.intval < min) return kWalkBadValue;
  // The validation pass ends here with success; -1 tells the caller it is the commit pass and must
  // store.
  return IsCommit() ? -1 : kWalkNoError;
}

void AskToStoreNonvolatile() {
  if (SegmentAttached(ptrCommonVolatileMemory)) ++ptrCommonVolatileMemory->writeNonvolatileDataFile;
}

// A missing object answers GETNEXT with kWalkNotHere, the walk's own result for a position with
// nothing to serve, and GET with noSuchName.
int Absent() { return IsGetNext() ? kWalkNotHere : kWalkNoSuchName; }

}  // namespace

int HandleFarInteger(void* pointer, int32_t max, int32_t min) {
  if (!IsSet()) {
    int16_t value;
    std::memcpy(&value, pointer, sizeof(value));
    if (value == kNoReading) return Absent();
    snmp_leaf(kLeafInt16, pointer);
    return kWalkNoError;
  }
  const int check = CheckIntegerSet(max, min);
  if (check >= 0) return check;
  // Only the low 16 bits are kept, so the caller's bounds are what keep the value inside int16.
  const int16_t value = static_cast<int16_t>(scon.intval);
  std::memcpy(pointer, &value, sizeof(value));
  return kWalkNoError;
}

int HandleFarLongInteger(void* pointer, int32_t max, int32_t min) {
  if (!IsSet()) {
    int32_t value;
    std::memcpy(&value, pointer, sizeof(value));
    if (value == kNoValue32) return kWalkNoSuchName;
    snmp_leaf(kLeafInt32, pointer);
    return kWalkNoError;
  }
  const int check = CheckIntegerSet(max, min);
  if (check >= 0) return check;
  std::memcpy(pointer, &scon.intval, sizeof(scon.intval));
  AskToStoreNonvolatile();
  return kWalkNoError;
}

int HandleIntegerFromChar(void* pointer, int32_t max, int32_t min) {
  uint8_t* byte = static_cast<uint8_t*>(pointer);
  if (!IsSet()) {
    if (*byte == kNoValue8) return Absent();
    // The byte goes straight into scon.intval, always 0..255 apart from the sentinel 250.
    scon.intval = *byte;
    scon.asntyp = kAsnInteger;
    return kWalkNoError;
  }
  const int check = CheckIntegerSet(max, min);
  if (check >= 0) return check;
  *byte = static_cast<uint8_t>(scon.intval);
  AskToStoreNonvolatile();
  return kWalkNoError;
}

int HandleString(void* pointer, uint32_t fieldBytes, uint16_t maxLength, uint16_t minLength,
                 uint8_t maxValue) {
  char* field = static_cast<char*>(pointer);
  if (!IsSet()) {
    uint32_t length = 0;
    if (minLength != 0) {
      // A fixed length serves binary fields such as encoded dates, which may hold zero bytes.
      length = minLength;
    } else {
      while (length < 32 && length < fieldBytes && field[length] != '\0') ++length;
    }
    // Only a fixed length can exceed the field; clamping keeps the copy inside it.
    if (length > fieldBytes) length = fieldBytes;
    std::memcpy(scon.outptr, field, length);
    scon.outptr[length] = 0;
    scon.strlen = static_cast<uint16_t>(length);
    scon.asntyp = kAsnOctetString;
    return kWalkNoError;
  }
  if (maxLength == 0) return kWalkNoSuchName;
  if (scon.asntyp != kAsnOctetString) return kWalkBadValue;
  if (scon.strlen > maxLength || scon.strlen < minLength) return kWalkBadValue;
  if (maxValue != 0 && scon.strlen > 0 && scon.outptr[0] > maxValue) return kWalkBadValue;
  // A value that would leave no room for the terminator is refused as well.
  if (scon.strlen >= fieldBytes && fieldBytes > 1) return kWalkBadValue;
  if (!IsCommit()) return kWalkNoError;
  std::memcpy(field, scon.outptr, scon.strlen);
  // Example: a 16-byte field takes at most 15 characters, then the terminator at index 15.
  if (scon.strlen < fieldBytes) field[scon.strlen] = '\0';
  return kWalkNoError;
}

int HandleDateRO(uint32_t seconds) {
  if (IsSet()) return kWalkNoSuchName;
  DateAndTime calendar{};
  DateAndTimeFromPosix(seconds, true, &calendar);
  // Clearing the time fields serves only the calendar day, at midnight.
  calendar.intHour = 0;
  calendar.intMinute = 0;
  calendar.intSecond = 0;
  calendar.intDeciSecond = 0;
  return HandleHeCommonTime(&calendar);
}

int HandleHeCommonTime(const DateAndTime* calendar) {
  if (IsSet()) return kWalkNoSuchName;
  const int length = EncodeDateAndTime(scon.outptr, calendar);
  scon.strlen = static_cast<uint16_t>(length);
  scon.asntyp = kAsnOctetString;
  return kWalkNoError;
}

uint32_t EncodeOidBytes(const uint16_t* components, uint32_t length, uint8_t* out, uint32_t size) {
  uint32_t n = 0;
  if (length < 3) {
    // Too short for the "1.3" form: the words go out as bytes.
    if (length > size) return 0;
    for (uint32_t i = 0; i < length; ++i) out[n++] = static_cast<uint8_t>(components[i]);
    return n;
  }
  if (size < 1) return 0;
  // 43 is 1*40+3; components[0] and [1] are not read, so every OID of three or more words is
  // encoded as starting with 1.3.
  out[n++] = 43;
  for (uint32_t i = 2; i < length; ++i) {
    const uint32_t c = components[i];
    // A 16-bit component needs at most three 7-bit groups: 5591 is 43*128+87, giving 0xAB 0x57.
    const uint32_t bytes = c < 128 ? 1 : (c < 16384 ? 2 : 3);
    if (n + bytes > size) return 0;
    if (bytes == 3) out[n++] = static_cast<uint8_t>(0x80 | (c >> 14));
    if (bytes >= 2) out[n++] = static_cast<uint8_t>(0x80 | ((c >> 7) & 0x7F));
    out[n++] = static_cast<uint8_t>(c & 0x7F);
  }
  return n;
}

uint32_t OIDbytesToStruct(const uint8_t* bytes, uint32_t length, uint32_t* components,
                          uint32_t maxComponents) {
  if (length == 0 || maxComponents < 2) return 0;
  uint32_t n = 0;
  // The first byte packs two components: 43 gives 1 and 3; from 80 up the first is 2 and the
  // second takes the rest, so 85 gives 2 and 5.
  components[n++] = bytes[0] / 40 > 2 ? 2 : bytes[0] / 40;
  components[n++] = bytes[0] - components[0] * 40;
  uint32_t value = 0;
  for (uint32_t i = 1; i < length; ++i) {
    // Shifting a value above 2^25-1 would lose bits, so such a component rejects the whole OID.
    if (value > (0xFFFFFFFFu >> 7)) return 0;
    value = (value << 7) | (bytes[i] & 0x7F);
    if ((bytes[i] & 0x80) != 0) continue;
    if (n == maxComponents) return 0;
    components[n++] = value;
    value = 0;
  }
  // Bytes that end inside a component, top bit still set, are not an OID.
  return (bytes[length - 1] & 0x80) != 0 ? 0 : n;
}

int OIDleafValue(const uint16_t* op) {
  if (IsSet()) return kWalkNoSuchName;
  uint32_t length = op[0];
  // The buffer allows up to three bytes for each of at most 32 components, plus the length byte in
  // front, which holds 0 when encoding did not fit.
  if (length > 32) length = 32;
  uint8_t encoded[1 + 3 * 32];
  const uint32_t bytes = EncodeOidBytes(op + 1, length, encoded + 1, sizeof(encoded) - 1);
  encoded[0] = static_cast<uint8_t>(bytes);
  snmp_leaf(kLeafOid, encoded);
  return kWalkNoError;
}
