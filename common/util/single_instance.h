// The single-instance lock of every daemon: a UDP port of its own, bound on all
// addresses and held for the life of the process.
#pragma once

#include <cstdint>

constexpr uint16_t kMainPort = 30601;
constexpr uint16_t kMibagentPort = 30602;
constexpr uint16_t kCellpollPort = 30605;
constexpr uint16_t kAuxpollPort = 30606;
constexpr uint16_t kSitemodbusPort = 30607;

// 0 when this process now holds the port, 1 when it is taken (or no socket could be
// had). The socket is close-on-exec, so a child started by the daemon never keeps
// the lock after the daemon has gone.
int CheckPort(uint16_t port);
// The same lock, returning the descriptor that holds it (-1 when the port is taken),
// for a caller that forks a helper which must not keep the lock.
int HoldPort(uint16_t port);
