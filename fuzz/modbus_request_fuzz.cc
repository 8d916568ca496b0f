// Raw bytes of one Modbus TCP connection, as the server cuts and answers them: frames
// by the MBAP length, the checks against the register map, libmodbus's answer, the
// writes into a small site's alarm limits. Every answer must be one whole MBAP frame
// for the request's transaction.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/model/battery_model.h"
#include "common/testing/local_database.h"
#include "sitemodbus/modbus_server.h"
#include "sitemodbus/request.h"

namespace {

struct Site {
  site_testing::LocalDatabase db;
  ModBusSystemDefinations record = {};
  ModbusServer server{&record};
  int fds[2] = {-1, -1};
  Site() {
    CreateBatteryString(1, 4, 2);
    CreateBatteryString(2, 2, 12);
    if (!server.Open() || socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    server.SetUnitId(1);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Site* site = new Site();
  size_t offset = 0;
  while (offset < size) {
    size_t length = 0;
    const char* why = nullptr;
    if (CutFrame(data + offset, size - offset, &length, &why) != FrameStatus::kComplete) break;
    if (length > kMaxAduBytes) std::abort();
    uint8_t adu[kMaxAduBytes];
    for (size_t i = 0; i < length; ++i) adu[i] = data[offset + i];
    if (site->server.Answer(site->fds[0], adu, length) == 0) {
      uint8_t answer[512];
      const ssize_t n = recv(site->fds[1], answer, sizeof answer, MSG_DONTWAIT);
      size_t answered = 0;
      const char* bad = nullptr;
      if (n < 9 ||
          CutFrame(answer, static_cast<size_t>(n), &answered, &bad) != FrameStatus::kComplete ||
          answered != static_cast<size_t>(n) || answer[0] != adu[0] || answer[1] != adu[1]) {
        std::abort();
      }
    }
    offset += length;
  }
  return 0;
}
