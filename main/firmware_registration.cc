/*
 * Sends the controller's announcement datagram to the firmware server on a random schedule.
 * Register re-reads the settings on every call and passes any problems to Report, which drops
 * repeats. It then counts calls against wait_. When the count reaches the wait, it draws a new
 * random wait, opens the UDP socket on first need through OpenSocket, and sends one datagram built
 * from the controller's MAC and IPv4 text. The socket stays open across calls until the object is
 * destroyed.
 */
#include "main/firmware_registration.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log/handle_error.h"
#include "common/log/log_queues.h"
#include "common/records/common_records.h"

namespace {

constexpr const char* kFunction = "RegisterWithServer()";
// While notify is off, the wait is held at 3 calls, so the third call after it is switched back on
// sends.
constexpr int kWaitWhileDisabled = 3;
// The next wait is random() masked to 0 to 2047 calls; at one call every sixth 6 s pass (36 s),
// 2047 calls come to about 20.5 hours.
constexpr long kWaitMask = 0x7FF;  // up to 2047 calls, some 20 hours

// One list for the process: it is large and read every few passes.
ConfigParamList g_list;

}  // namespace

FirmwareServerRegistration::~FirmwareServerRegistration() {
  if (socket_ >= 0) close(socket_);
}

// The same bad file is reported once, not on every read.
void FirmwareServerRegistration::Report(const FirmwareServerProblems& problems) {
  // Only the first problem line is compared, and an empty list compares as "", so a clean read
  // clears lastProblem_ and the next problem is reported again.
  const char* first = problems.count > 0 ? problems.text[0] : "";
  if (std::strcmp(first, lastProblem_) == 0) return;
  std::snprintf(lastProblem_, sizeof lastProblem_, "%s", first);
  for (int i = 0; i < problems.count; ++i) {
    HandleError(-1, "Firmware Server Settings", problems.text[i], kFunction);
  }
}

bool FirmwareServerRegistration::OpenSocket(uint16_t port) {
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    HandleError(errno, "Firmware Server Socket Open", " ", kFunction);
    return false;
  }
  // A server on this same machine may listen on the port too.
  const int on = 1;
  setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  // The socket is bound once, to the serverPort in force at that moment; a later change of
  // serverPort changes only the destination.
  if (bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    HandleError(errno, "Firmware Server Socket Bind", " ", kFunction);
    // socket_ goes back to -1, so the next due announcement tries to open the socket again.
    close(socket_);
    socket_ = -1;
    return false;
  }
  return true;
}

int FirmwareServerRegistration::Register(const CommonVolatileMemory& cvm) {
  ++count_;
  FirmwareServerProblems problems;
  ReadFirmwareServerConfig(&g_list, &settings_, &problems);
  Report(problems);
  if (!settings_.notify) {
    count_ = 0;
    wait_ = kWaitWhileDisabled;
    return 0;
  }
  // Example: with the first wait of 2, call one leaves count_ at 1 and returns 0; call two reaches
  // 2 and goes on to send.
  if (count_ < wait_) return 0;
  count_ = 0;
  // The new wait is drawn before the address is checked, so a bad setting is reported once per
  // wait rather than on every call.
  wait_ = static_cast<int>(random() & kWaitMask);
  if (!settings_.haveAddress || settings_.port == 0) {
    HandleError(-1, "FirmwareServer IP Address", "no valid serverIP and serverPort", kFunction);
    return -1;
  }
  // The socket opens only after the settings have passed the address and port check, so a bad
  // address never opens one.
  if (socket_ < 0 && !OpenSocket(settings_.port)) return -1;

  sockaddr_in server{};
  server.sin_family = AF_INET;
  // The address goes into s_addr as ReadFirmwareServerConfig stored it, with no conversion; only
  // the port passes through htons.
  server.sin_addr.s_addr = settings_.address;
  server.sin_port = htons(settings_.port);
  uint8_t datagram[kRegistrationDatagramSize];
  BuildRegistrationDatagram(cvm.mac, cvm.ipv4String, sizeof cvm.ipv4String, datagram);
  // A short send counts as a failure, just as an error return does.
  if (sendto(socket_, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&server),
             sizeof server) != static_cast<ssize_t>(sizeof datagram)) {
    HandleError(errno, "Firmware Server Send", " ", kFunction);
    return -1;
  }
  LogDebug("main,Register with Firmware Server");
  return 1;
}
