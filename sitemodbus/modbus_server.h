// The Modbus TCP server of sitemodbus: a listening socket and a fixed number of client
// connections, served from one poll() of bounded wait. Each connection's bytes gather
// in its own buffer until the MBAP length says a request is whole; the request is
// checked against the register map (request.h) and libmodbus writes the answer back.
// Nothing here blocks: a client that sends half a frame or nothing is closed after its
// time, one that does not take its answers is closed at once, and each is counted in
// the server's record.
#pragma once

#include <modbus.h>

#include <cstddef>
#include <cstdint>

#include "common/records/dnp3_records.h"
#include "sitemodbus/request.h"

constexpr int kMaxModbusClients = 8;

struct ModbusServerLimits {
  uint32_t idleMs;   // a connection that sends nothing for this long is closed
  uint32_t frameMs;  // a request still incomplete after this long is closed
};

class ModbusServer {
 public:
  // Counts into `record`, which outlives the server.
  explicit ModbusServer(ModBusSystemDefinations* record);
  ~ModbusServer();
  ModbusServer(const ModbusServer&) = delete;
  ModbusServer& operator=(const ModbusServer&) = delete;

  // The libmodbus context and the register mapping: the server's only allocations, at
  // start. False when libmodbus refuses them.
  bool Open();

  // Listens on address:port (address in network order): 0, or the errno of the failure.
  int Listen(uint32_t address, uint16_t port);
  // Closes the listener and every connection.
  void StopListening();
  bool Listening() const { return listener_ >= 0; }
  uint16_t Port() const { return port_; }

  // Counts into `record` from now on (the database's, once attached).
  void SetRecord(ModBusSystemDefinations* record) { record_ = record; }
  void SetUnitId(uint8_t unitId) { unitId_ = unitId; }
  void SetLimits(const ModbusServerLimits& limits) { limits_ = limits; }

  // One wait of at most waitMs for the listener and the connections; then every new
  // connection accepted (or refused), every request received answered.
  void Serve(uint32_t waitMs);
  // Closes connections silent for longer than the idle time, or stuck in a request for
  // longer than the frame time.
  void CloseStale();

  // Answers one whole request on `fd` as a connection's would be: 0 when the answer
  // went out, -1 when the socket did not take it. For the tests and the fuzz target.
  // `peer` names the client in the record's last error.
  int Answer(int fd, const uint8_t* adu, size_t length, const char* peer = "client");

 private:
  struct Client {
    int fd;
    size_t used;
    uint32_t lastMs;        // when the last bytes came
    uint32_t frameStartMs;  // when the first bytes of the pending request came
    char peer[24];          // "192.0.2.7:50122", for the record's last error
    uint8_t buffer[kMaxAduBytes];
  };

  void Accept();
  void Receive(Client* client);
  void Drop(Client* client);
  void NoteError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  ModBusSystemDefinations* record_;
  modbus_t* context_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  int listener_ = -1;
  uint16_t port_ = 0;
  uint8_t unitId_ = 1;
  ModbusServerLimits limits_ = {60000, 5000};
  Client clients_[kMaxModbusClients];
};
