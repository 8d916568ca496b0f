// Records shared with the outside DNP3 and ModBus processes: the three DNP3 event
// queues (mibagent produces, the DNP3 process consumes), the class tables, the point
// maps, and the records those processes keep for themselves in the database.
#pragma once

#include "common/records/property_records.h"
#include "common/records/layout.h"

constexpr int32_t kDnp3QueueReady = static_cast<int32_t>(0xEE0000EE);
constexpr int kDnp3QueueEntries = 200;
constexpr int kDnp3MasterRecords = 4;

enum EventStatus : int32_t { esEmpty = 0, esReady = 1, esSent = 2 };

enum DNP3Class : int32_t {
  class0 = 0,
  class1 = 1,
  class2 = 2,
  class3 = 3,
  classAll = 4,
  classNone = 5,
};

enum ClassStatus : int32_t { fixed = 0, setable = 1 };

enum ClassAlarm : int32_t { disabled = 0, enabled = 1 };

struct EventQueueEntry {
  EventStatus esEventStatus;
  uint8_t ucEventGroup;  // DNP3 object group of the point (2 or 30)
  DNP3Class clEventClass;
  uint8_t ucEventType;  // 1 analog-property event, 2 discrete
  uint16_t usEventObjectNum;
  uint16_t usEventUnit;
  uint16_t usEventString;
  uint16_t usEventVirtualString;
  uint16_t usEventEntityId;
  uint16_t usEventJar;
  uint32_t uiEventTime;  // local POSIX time
  AlarmState asEventState;
};
SITE_ASSERT_OFFSET(EventQueueEntry, ucEventGroup, 4);
SITE_ASSERT_OFFSET(EventQueueEntry, clEventClass, 8);
SITE_ASSERT_OFFSET(EventQueueEntry, ucEventType, 12);
SITE_ASSERT_OFFSET(EventQueueEntry, usEventObjectNum, 14);
SITE_ASSERT_OFFSET(EventQueueEntry, usEventJar, 24);
SITE_ASSERT_OFFSET(EventQueueEntry, uiEventTime, 28);
SITE_ASSERT_OFFSET(EventQueueEntry, asEventState, 32);
SITE_ASSERT_SIZE(EventQueueEntry, 36);

// One ring of events of one class.
struct DNP3EventQueue {
  int32_t iInitialized;     // kDnp3QueueReady once the DNP3 process set it up
  uint16_t usEventsQueued;  // entries not yet removed
  DNP3Class clClass;
  uint16_t usInput;  // next entry to write, 0..199
  uint16_t usOutput;
  uint16_t usSend;  // advanced per event taken, 0..199
  uint16_t usEventsToSend;
  uint16_t usEventsToAck;
  uint16_t usQueueLocked;  // non-zero while one side works on the queue
  EventQueueEntry eqeEntry[kDnp3QueueEntries];
};
SITE_ASSERT_OFFSET(DNP3EventQueue, usEventsQueued, 4);
SITE_ASSERT_OFFSET(DNP3EventQueue, clClass, 8);
SITE_ASSERT_OFFSET(DNP3EventQueue, usInput, 12);
SITE_ASSERT_OFFSET(DNP3EventQueue, usSend, 16);
SITE_ASSERT_OFFSET(DNP3EventQueue, usQueueLocked, 22);
SITE_ASSERT_OFFSET(DNP3EventQueue, eqeEntry, 24);
SITE_ASSERT_SIZE(DNP3EventQueue, 24 + kDnp3QueueEntries * 36);

// Class assignment of one DNP3 object.
struct ClassTable {
  uint16_t usObjectClassOffset;
  DNP3Class objectClass;
  ClassStatus objectClassStatus;
  ClassAlarm objectClassAlarm;
};
SITE_ASSERT_OFFSET(ClassTable, objectClass, 4);
SITE_ASSERT_SIZE(ClassTable, 16);

struct DNP3Classes {
  int32_t iInitialized;
  ClassTable clSiteGroup1[10];
  ClassTable clStringGroup1[80];
  ClassTable clJarGroup1[50];
  ClassTable clSiteGroup20[10];
  ClassTable clStringGroup20[10];
  ClassTable clJarGroup20[10];
  ClassTable clSiteGroup30[10];
  ClassTable clStringGroup30[100];
  ClassTable clJarGroup30[50];
  ClassTable clSiteGroup110[10];
  ClassTable clStringGroup110[10];
  ClassTable clJarGroup110[10];
};
SITE_ASSERT_OFFSET(DNP3Classes, clSiteGroup1, 4);
SITE_ASSERT_OFFSET(DNP3Classes, clStringGroup1, 164);
SITE_ASSERT_OFFSET(DNP3Classes, clJarGroup1, 1444);
SITE_ASSERT_OFFSET(DNP3Classes, clSiteGroup20, 2244);
SITE_ASSERT_OFFSET(DNP3Classes, clSiteGroup30, 2724);
SITE_ASSERT_OFFSET(DNP3Classes, clStringGroup30, 2884);
SITE_ASSERT_OFFSET(DNP3Classes, clJarGroup30, 4484);
SITE_ASSERT_OFFSET(DNP3Classes, clSiteGroup110, 5284);
SITE_ASSERT_OFFSET(DNP3Classes, clJarGroup110, 5604);
SITE_ASSERT_SIZE(DNP3Classes, 5764);

// Point map of one DNP3 group, kept by the DNP3 process.
struct IndexSpec {
  uint8_t ucGroup;
  uint32_t uiHighestDnpIndex;
  uint32_t uiStringStartingIndex[35];
  uint16_t usDNP3ObjectsPerSite;
  uint16_t usDNP3ObjectsPerString;
  uint16_t usDNP3ObjectsPerJar;
  uint16_t usDNP3IndexToSiteIndex[10];
  uint16_t usDNP3IndexToStringIndex[100];
  uint16_t usDNP3IndexToJarIndex[100];
};
SITE_ASSERT_OFFSET(IndexSpec, uiHighestDnpIndex, 4);
SITE_ASSERT_OFFSET(IndexSpec, uiStringStartingIndex, 8);
SITE_ASSERT_OFFSET(IndexSpec, usDNP3ObjectsPerSite, 148);
SITE_ASSERT_OFFSET(IndexSpec, usDNP3IndexToSiteIndex, 154);
SITE_ASSERT_OFFSET(IndexSpec, usDNP3IndexToStringIndex, 174);
SITE_ASSERT_OFFSET(IndexSpec, usDNP3IndexToJarIndex, 374);
SITE_ASSERT_SIZE(IndexSpec, 576);

// The DNP3 process's own records (key 99000999, and four master records at 99000099).
// This system only reserves their room: a ready word and a spare area each.
struct DNP3SystemObjects {
  uint32_t uiInitialized;
  uint32_t uiSpare[63];
};
SITE_ASSERT_SIZE(DNP3SystemObjects, 256);

struct DNP3MasterRecord {
  uint32_t uiInitialized;
  uint32_t uiSpare[63];
};
SITE_ASSERT_SIZE(DNP3MasterRecord, 256);

// The Modbus TCP server's own record (sitemodbus writes it, sitestat shows it); its
// handshake words live in CommonVolatileMemory. Counters only grow, wrapping at 2^32.
constexpr uint32_t kModBusRecordReady = 0xDDD00DDD;
constexpr int kModBusErrorTextBytes = 64;
struct ModBusSystemDefinations {
  uint32_t uiInitialized;    // kModBusRecordReady once sitemodbus has set it up
  uint16_t usListeningPort;  // the TCP port served, 0 while not listening
  uint8_t ucUnitId;          // the unit id answered (besides 0 and 255)
  uint8_t ucClientsNow;      // connections open now
  uint32_t uiClientsAccepted;
  uint32_t uiClientsRefused;     // beyond the fixed number of connections: closed at once
  uint32_t uiClientsIdleClosed;  // silent, or stuck in a frame, for too long
  uint32_t uiBadFrames;          // a bad protocol id or length: the connection is closed
  uint32_t uiRequests;           // whole requests taken
  uint32_t uiExceptions;         // of them answered with a Modbus exception
  uint32_t uiWrites;             // registers written into the database
  uint32_t uiSendFailures;       // answers the client did not take: the connection is closed
  uint32_t uiLastErrorTime;      // UTC seconds of the last error below
  char cLastError[kModBusErrorTextBytes];  // the last error, as text, zero-terminated
  uint32_t uiSpare[37];
};
SITE_ASSERT_OFFSET(ModBusSystemDefinations, usListeningPort, 4);
SITE_ASSERT_OFFSET(ModBusSystemDefinations, ucUnitId, 6);
SITE_ASSERT_OFFSET(ModBusSystemDefinations, ucClientsNow, 7);
SITE_ASSERT_OFFSET(ModBusSystemDefinations, uiClientsAccepted, 8);
SITE_ASSERT_OFFSET(ModBusSystemDefinations, uiBadFrames, 20);
SITE_ASSERT_OFFSET(ModBusSystemDefinations, uiRequests, 24);
SITE_ASSERT_OFFSET(ModBusSystemDefinations, uiSendFailures, 36);
SITE_ASSERT_OFFSET(ModBusSystemDefinations, uiLastErrorTime, 40);
SITE_ASSERT_OFFSET(ModBusSystemDefinations, cLastError, 44);
SITE_ASSERT_OFFSET(ModBusSystemDefinations, uiSpare, 108);
SITE_ASSERT_SIZE(ModBusSystemDefinations, 256);
