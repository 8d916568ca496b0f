// The trap half of the notifications: descriptor lists of BER-encoded OIDs whose
// values are fetched through the MIB walk and sent as SNMPv2 notifications through
// the AgentX master.
#pragma once

#include <cstddef>
#include <cstdint>

// Value of snmpTrapOID.0 in every notification built here: 1.3.6.1.4.1.5591.1.0.5.
extern const uint32_t notification_oid[];
extern const size_t notification_oid_length;

// Writes `index` as three base-128 bytes (high group first, continuation bit on the
// first two) at `place`.
void EncodeOIDword(uint8_t* place, uint16_t index);

// The binding list of the alarm trap with the alarm-log index `index` in its five
// instance fields; returns its bytes and length.
const uint8_t* AlarmTrapBindings(uint16_t index, size_t* length);

// Decodes the next BER OID (tag 6) of a descriptor list at *cursor, not reading past
// end. Returns the component count (0 at the end of the list or for a bad entry) and
// moves the cursor behind it.
uint32_t NextDescriptorOid(const uint8_t** cursor, const uint8_t* end, uint32_t* components,
                           uint32_t maxComponents);

// Sends one notification with the selected binding list; returns the walk result of
// the last binding (0 with no bindings).
int snmp_trap1(const uint32_t* enterprise, int generic, int specific, const char* community);
// snmp_trap1 with error counting; the counter of sequential failures is readable.
void SendTheTrap(int generic, int specific);
int16_t TrapErrorCount();

// What the trap path must report about the master agent taking its notifications.
struct TrapOutageNotice {
  enum Kind { kNone, kBegins, kEnds } kind;
  uint32_t lost;  // traps lost in the outage (kEnds), else 0
};

// The bookkeeping of one outage of trap delivery: net-snmp drops a notification
// without a word when no master session is open (snmpd down, the session dropped),
// so each trap is counted against the state of the session, and an outage is
// reported once when it begins and once, with its count, when it ends.
class TrapOutage {
 public:
  // One trap handed to the library with the master session open or not.
  TrapOutageNotice Sent(bool masterConnected);
  // The session as the loop sees it between traps: a master back ends the outage
  // without waiting for the next trap.
  TrapOutageNotice Seen(bool masterConnected);
  bool down() const { return down_; }
  uint32_t lost() const { return lost_; }
  uint32_t lostTotal() const { return lostTotal_; }

 private:
  bool down_ = false;
  uint32_t lost_ = 0;       // in the current outage
  uint32_t lostTotal_ = 0;  // since start
};

// The loop's look at the master session between traps (reports an outage's end).
void CheckTrapDelivery();
// Traps lost for want of a master since start.
uint32_t TrapsLost();
