// The board services the daemons use beyond plain files: shell commands, reboot,
// waits and the peripheral register blocks. On the board they are the real thing;
// under a site root they are simulated so every step runs on this machine (the
// platform selected at start decides, see platform.h).
#pragma once

#include <cstdint>

namespace platform {

// Exit status of a daemon whose simulated board rebooted; the site runner restarts
// all daemons when it sees it.
constexpr int kSimulatedRebootExitStatus = 100;

// Runs one of the board's shell commands. Board: system() and its result.
// Simulation: appends the command line to var/log/board-commands.log under the site
// root and answers 0. Returns -1 when the command cannot be started.
int RunBoardCommand(const char* commandLine);
// Runs a program with separate arguments (argv ends with a null pointer), so that no
// value is ever read by a shell. Board: spawned and waited for; its exit status, or
// 128 + the signal that ended it. Simulation: the words joined by single spaces are
// recorded in the same log as RunBoardCommand, answer 0. -1 when it cannot start.
int RunBoardProgram(const char* const* argv);

// The flags (IFF_*) of a network interface. Board: SIOCGIFFLAGS. Simulation: the
// carrier file sys/class/net/<name>/carrier under the site root stands for the cable:
// "0" reads as up but not running, anything else (or no file) as up and running.
// 0, or -1 (errno set).
int InterfaceFlags(const char* name, int* flags);
// Sets IFF_UP. Board: SIOCSIFFLAGS. Simulation: recorded as "ifconfig <name> up".
int RaiseInterface(const char* name);
// Up to `max` IPv4 addresses of an interface and their netmasks, network order. Board:
// getifaddrs. Simulation: the lines "ADDRESS NETMASK" of sys/class/net/<name>/ipv4
// under the site root, which a recorded "ifconfig <name> add A netmask M" appends to
// (a test may write it too). The count, or -1 (errno set).
int InterfaceIpv4Addresses(const char* name, uint32_t* addresses, uint32_t* netmasks, int max);

// Reboots the board (RB_AUTOBOOT). Under simulation the process ends with
// kSimulatedRebootExitStatus. Returns only when the board refused the call.
int BoardReboot();
// Root rights for the reboot. Board: setuid(0), 0 or its errno. Simulation: the same
// attempt, whose refusal does not matter (0).
int TakeRootForReboot();

// Sleeps `ms` milliseconds. Under simulation the wait is multiplied by
// SITE_TIME_SCALE (a decimal factor, default 1) so tests can shorten long waits.
void SleepMs(uint32_t ms);
// The factor in use (1 on the board).
double WaitScale();

// The controller clock in seconds, for limits and schedules of minutes (the process
// monitor, maintenance mode): CLOCK_MONOTONIC and the wall clock. Board: as they are.
// Simulation: both run 1/SITE_CLOCK_SCALE times as fast (default 1) from the program's
// first reading, so a scenario sees a twenty-minute limit pass in seconds.
int64_t ControllerMonotonicSeconds();
int64_t ControllerWallSeconds();

// Maps a block of peripheral registers. Board: /dev/mem at `physicalBase`.
// Simulation: a shared file dev/mem/<base in hex> under the site root that the
// simulators map too, so they can read what the daemons drive and drive what they read.
// Returns nullptr on failure (reported through errno).
volatile uint32_t* MapRegisterBlock(uint32_t physicalBase, uint32_t length);
// Releases a block mapped by MapRegisterBlock.
void UnmapRegisterBlock(volatile uint32_t* block, uint32_t length);

}  // namespace platform
