/*
 * Serves Modbus TCP without blocking. Open allocates the libmodbus context and a mapping sized
 * from the register map, Listen opens a non-blocking listener, and each Serve call polls it and
 * the client slots once. Accept fills free slots, Receive gathers each client's bytes and cuts
 * whole frames with CutFrame, and Answer checks a frame with CheckRequest, fills the mapping from
 * the register map or applies writes, then has libmodbus reply on that client's socket. CloseStale
 * drops clients stuck mid-request or silent too long. Each accept, refusal, drop and error is
 * counted in the record.
 */
#include "sitemodbus/modbus_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/util/ticks.h"
#include "sitemodbus/register_map.h"

namespace {

// The highest address of the map plus one in `table`: the size of libmodbus's array.
int TableSize(ModbusTable table) {
  size_t blocks = 0;
  const BlockLayout* layout = MapBlocks(&blocks);
  int top = 0;
  for (size_t b = 0; b < blocks; ++b) {
    const BlockLayout& l = layout[b];
    // end is one past the last item of the block's highest object. For the string block that is
    // 1000 + 100·kMaxStrings + 100, which is 2900 when kMaxStrings is 18. A block counts toward a
    // table only when some register of that table lives in it.
    const int end = l.base + l.firstStride * l.firstHigh + l.secondStride * l.secondHigh + l.items;
    size_t count = 0;
    const RegisterDef* defs = MapRegisters(&count);
    for (size_t i = 0; i < count; ++i) {
      if (defs[i].table == table && defs[i].block == l.block && end > top) top = end;
    }
  }
  return top;
}

// Big-endian 16-bit value, the byte order of Modbus register data.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

// Every slot starts free with fd -1. A slot is in use exactly while its fd is non-negative: Accept
// sets it and Drop clears it.
ModbusServer::ModbusServer(ModBusSystemDefinations* record) : record_(record) {
  for (Client& c : clients_) c.fd = -1;
}

// The sockets are closed first, then whatever Open allocated is freed. Either pointer may still be
// null if Open was never called or failed.
ModbusServer::~ModbusServer() {
  StopListening();
  if (mapping_ != nullptr) modbus_mapping_free(mapping_);
  if (context_ != nullptr) modbus_free(context_);
}

bool ModbusServer::Open() {
  // The address is never connected to: the context only frames the answers, on the
  // socket of the connection being served.
  context_ = modbus_new_tcp("127.0.0.1", 502);
  if (context_ == nullptr) return false;
  // Coils get no space. The three other tables each get TableSize entries, so Answer can index the
  // libmodbus arrays directly with a request's address.
  mapping_ = modbus_mapping_new(0, TableSize(ModbusTable::kDiscreteInputs),
                                TableSize(ModbusTable::kHoldingRegisters),
                                TableSize(ModbusTable::kInputRegisters));
  return mapping_ != nullptr;
}

// Any earlier listener and its clients are closed first. The socket is non-blocking so that Accept
// can drain pending connections until EAGAIN. SO_REUSEADDR lets the same port be bound again right
// after StopListening. The backlog equals the number of client slots.
int ModbusServer::Listen(uint32_t address, uint16_t port) {
  StopListening();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where = {};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = address;
  where.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
      listen(fd, kMaxModbusClients) != 0) {
    const int error = errno;
    close(fd);
    return error;
  }
  listener_ = fd;
  port_ = port;
  record_->usListeningPort = port;
  return 0;
}

// Also works when nothing is open, resetting only the fields then. The record's listening port
// stays 0 until the next successful Listen.
void ModbusServer::StopListening() {
  for (Client& c : clients_) {
    if (c.fd >= 0) Drop(&c);
  }
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
  port_ = 0;
  record_->usListeningPort = 0;
}

// Formats into the record's fixed cLastError, cut to its size, and stamps the time in whole
// seconds. Each call replaces the previous message.
void ModbusServer::NoteError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(record_->cLastError, sizeof record_->cLastError, format, args);
  va_end(args);
  record_->uiLastErrorTime = static_cast<uint32_t>(std::time(nullptr));
}

// Frees the slot for Accept and discards any partial request. The live-client count is never
// decremented below zero.
void ModbusServer::Drop(Client* client) {
  close(client->fd);
  client->fd = -1;
  client->used = 0;
  if (record_->ucClientsNow > 0) --record_->ucClientsNow;
}

// Accepts until the queue is empty, because one readiness report from poll may cover several
// waiting connections.
void ModbusServer::Accept() {
  for (;;) {
    sockaddr_in peer = {};
    socklen_t size = sizeof peer;
    const int fd =
        accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: none left; anything else: tried again next wait
    Client* free = nullptr;
    for (Client& c : clients_) {
      if (c.fd < 0) {
        free = &c;
        break;
      }
    }
    char name[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, name, sizeof name);
    // With every slot in use, the connection is accepted and closed at once, so the client sees
    // end-of-file instead of waiting in the backlog. The loop then goes on draining the queue.
    if (free == nullptr) {
      close(fd);
      ++record_->uiClientsRefused;
      NoteError("refused %s:%u: %d connections open", name, ntohs(peer.sin_port),
                kMaxModbusClients);
      continue;
    }
    free->fd = fd;
    free->used = 0;
    std::snprintf(free->peer, sizeof free->peer, "%s:%u", name, ntohs(peer.sin_port));
    // Starting lastMs at accept makes a client that never sends anything get closed after idleMs.
    free->lastMs = get_ms();
    ++record_->uiClientsAccepted;
    ++record_->ucClientsNow;
  }
}

// CheckRequest judges the whole frame and the configured unit id first, and a refused request gets
// a libmodbus exception reply. Otherwise a read copies each addressed register from the map into
// the libmodbus mapping, while a write is applied register by register. In both cases modbus_reply
// then builds the answer. The context holds fd only while it replies.
int ModbusServer::Answer(int fd, const uint8_t* adu, size_t length, const char* peer) {
  const RequestCheck check = CheckRequest(adu, length, unitId_);
  ++record_->uiRequests;
  modbus_set_socket(context_, fd);
  const int aduLength = static_cast<int>(length);
  int sent;
  if (check.exception != 0) {
    ++record_->uiExceptions;
    NoteError("%s: exception %02X to function %02X at %u, count %u", peer, check.exception,
              check.function, check.address, check.count);
    sent = modbus_reply_exception(context_, adu, check.exception);
  } else {
    MapLocation at;
    // The row cache is on for the rest of this request, so consecutive registers of one string or
    // jar reuse a single index search.
    const MapReadScope scope;
    if (check.write) {
      // The values start after the MBAP header and function code. For function 06 the register
      // address comes first, so the offset is 1 + 2 = 3. For function 16 the address, count and
      // byte count come first, so it is 1 + 2 + 2 + 1 = 6.
      const uint8_t* values = adu + kMbapHeaderBytes + (check.function == 0x06 ? 3 : 6);
      for (uint16_t i = 0; i < check.count; ++i) {
        const uint16_t address = static_cast<uint16_t>(check.address + i);
        const RegisterDef* def = FindRegister(ModbusTable::kHoldingRegisters, address, &at);
        // Addresses with no holding register are passed over without a write.
        if (def != nullptr) ApplyWrite(*def, at, Word(values + 2 * i));
      }
      // Counts the registers written, not the write requests.
      record_->uiWrites += check.count;
    } else {
      // Function 02 reads discrete inputs and 04 reads input registers. Any other function that
      // reaches here is served from the holding registers.
      const ModbusTable table = check.function == 0x02   ? ModbusTable::kDiscreteInputs
                                : check.function == 0x04 ? ModbusTable::kInputRegisters
                                                         : ModbusTable::kHoldingRegisters;
      // a is 32-bit so that address + count cannot wrap: address 65535 with count 1 gives a bound
      // of 65536.
      for (uint32_t a = check.address; a < static_cast<uint32_t>(check.address) + check.count;
           ++a) {
        const RegisterDef* def = FindRegister(table, static_cast<uint16_t>(a), &at);
        // A missing register reads 0 as a discrete input and kModbusNoReading as a register. These
        // are the same values ReadRegister gives when its source has none.
        const uint16_t value = def != nullptr                          ? ReadRegister(*def, at)
                               : table == ModbusTable::kDiscreteInputs ? 0
                                                                       : kModbusNoReading;
        if (table == ModbusTable::kDiscreteInputs) {
          mapping_->tab_input_bits[a] = static_cast<uint8_t>(value);
        } else if (table == ModbusTable::kInputRegisters) {
          mapping_->tab_input_registers[a] = value;
        } else {
          mapping_->tab_registers[a] = value;
        }
      }
    }
    sent = modbus_reply(context_, adu, aduLength, mapping_);
  }
  // Reset to -1 so the context holds no socket between answers.
  modbus_set_socket(context_, -1);
  // Returning -1 makes Receive drop the client.
  if (sent < 0) {
    ++record_->uiSendFailures;
    NoteError("%s: answer not taken (%s)", peer, std::strerror(errno));
    return -1;
  }
  return 0;
}

// Does one recv per readiness and appends after the bytes already held. It then answers, in order,
// every whole frame the buffer holds and moves what is left to the front.
void ModbusServer::Receive(Client* client) {
  const ssize_t n =
      recv(client->fd, client->buffer + client->used, sizeof client->buffer - client->used, 0);
  // n == 0 means the peer closed; any error other than EAGAIN or EINTR also drops the client.
  // Bytes still held at that point count as a bad frame.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    if (client->used > 0) {
      ++record_->uiBadFrames;
      NoteError("%s: closed in the middle of a request (%zu bytes)", client->peer, client->used);
    }
    Drop(client);
    return;
  }
  // EAGAIN or EINTR: nothing was read this time, and the client is kept.
  if (n < 0) return;
  const uint32_t now = get_ms();
  // Set only when the buffer was empty, so a request arriving over several recv calls keeps the
  // time of its first byte for CloseStale.
  if (client->used == 0) client->frameStartMs = now;
  client->lastMs = now;
  client->used += static_cast<size_t>(n);
  for (;;) {
    size_t length = 0;
    const char* why = "";
    // kIncomplete keeps the bytes for the next recv. kBad drops the client, and CutFrame's reason
    // goes into the last error. Otherwise length is the size of the first whole frame.
    const FrameStatus status = CutFrame(client->buffer, client->used, &length, &why);
    if (status == FrameStatus::kIncomplete) return;
    if (status == FrameStatus::kBad) {
      ++record_->uiBadFrames;
      NoteError("%s: bad frame, %s", client->peer, why);
      Drop(client);
      return;
    }
    if (Answer(client->fd, client->buffer, length, client->peer) != 0) {
      Drop(client);
      return;
    }
    client->used -= length;
    // Bytes beyond the answered frame, such as the start of a pipelined request, move to the
    // front. frameStartMs is restarted so that remainder gets a full frame time.
    std::memmove(client->buffer, client->buffer + length, client->used);
    client->frameStartMs = now;
  }
}

// Rebuilds the poll set on each call from the listener and the slots in use. owners[] tells which
// slot each entry belongs to, with null for the listener. A timeout or poll error returns without
// doing anything.
void ModbusServer::Serve(uint32_t waitMs) {
  pollfd fds[kMaxModbusClients + 1];
  Client* owners[kMaxModbusClients + 1];
  nfds_t count = 0;
  if (listener_ >= 0) {
    fds[count] = {listener_, POLLIN, 0};
    owners[count++] = nullptr;
  }
  for (Client& c : clients_) {
    if (c.fd < 0) continue;
    fds[count] = {c.fd, POLLIN, 0};
    owners[count++] = &c;
  }
  if (poll(fds, count, static_cast<int>(waitMs)) <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (owners[i] == nullptr) {
      Accept();
    } else if (owners[i]->fd >= 0) {
      Receive(owners[i]);
    }
  }
}

// The differences are unsigned, so they stay right across a wrap of the 32-bit millisecond count.
// A client holding part of a request is judged by frameStartMs against frameMs, and one with an
// empty buffer by lastMs against idleMs. With the defaults, 5 bytes sent 5 s ago or 60 s of
// silence closes the connection.
void ModbusServer::CloseStale() {
  const uint32_t now = get_ms();
  for (Client& c : clients_) {
    if (c.fd < 0) continue;
    if (c.used > 0 && now - c.frameStartMs >= limits_.frameMs) {
      ++record_->uiClientsIdleClosed;
      NoteError("%s: request cut after %zu bytes: closed", c.peer, c.used);
      Drop(&c);
    } else if (c.used == 0 && now - c.lastMs >= limits_.idleMs) {
      ++record_->uiClientsIdleClosed;
      NoteError("%s: silent for %u s: closed", c.peer, limits_.idleMs / 1000);
      Drop(&c);
    }
  }
}
