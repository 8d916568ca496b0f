// The simulator's running parts: the pseudo-terminals standing in for the sensor serial
// device and the P-Bus device, the board lines seen through the shared PIO page, and the
// control socket simctl talks to. Three threads: one serves the sensor bus and the
// socket, one the P-Bus (so neither bus waits on the other's wire time), one answers the
// port-select lines with the present and fault levels.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <random>
#include <thread>

#include "common/platform/hardware_map.h"
#include "sim/plant.h"

namespace sim {

// The scheduling a serving thread obtained, weakest first.
enum class WirePriority { kNormal = 0, kRaised = 1, kRealTime = 2 };

// The control socket below the site root.
constexpr const char* kControlSocket = "/var/run/sitesim.sock";

class BusServer {
 public:
  BusServer() = default;
  ~BusServer() { Stop(); }
  BusServer(const BusServer&) = delete;
  BusServer& operator=(const BusServer&) = delete;

  // Needs SITE_ROOT. Creates the ptys (linked at <root>/dev/ttyS2 and <root>/dev/ttyS1),
  // maps the PIO page, opens the control socket and starts the threads. False with a message on failure.
  bool Start(const Plant& plant, uint32_t seed, bool verbose, char* error, size_t errorSize);
  void Stop();

  // Runs `change` on the plant under the lock (tests change readings and faults here).
  template <typename F>
  void WithPlant(F change) {
    std::lock_guard<std::mutex> hold(lock_);
    change(&plant_);
  }
  const char* SlavePath() const { return slavePath_; }
  const char* PbusSlavePath() const { return pbusSlavePath_; }
  // The port the multiplexer lines select now (0 = none).
  int SelectedPort() const;
  // The weakest scheduling the serving threads obtained, in words (known once Start returned).
  const char* PriorityText() const;

 private:
  void ServeBus();
  void ServeLines();
  void ServePbus();
  void HandlePbusFrame(const uint8_t* frame, size_t length);
  void HandleFrame(const uint8_t* frame, size_t length);
  void HandleControl(int listener);
  void NotePriority(WirePriority got);

  Plant plant_{};
  std::atomic<int> priority_{static_cast<int>(WirePriority::kRealTime)};
  std::atomic<int> threadsStarted_{0};
  std::mutex lock_;
  std::mt19937 random_;
  Hardware_Map pio_ = {-1, 0, nullptr, 0, 0, -1};
  int master_ = -1;
  int slave_ = -1;  // kept open so the line never hangs up between daemon runs
  int pbusMaster_ = -1;
  int pbusSlave_ = -1;
  char pbusSlavePath_[128] = {};
  char pbusLinkPath_[512] = {};
  std::thread pbusThread_;
  PbusRequestAssembler pbusAssembler_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  char slavePath_[128] = {};
  char linkPath_[512] = {};
  char socketPath_[512] = {};
  bool verbose_ = false;
  std::atomic<bool> stop_{false};
  std::thread busThread_;
  std::thread linesThread_;
  FrameAssembler assembler_;
};

}  // namespace sim
