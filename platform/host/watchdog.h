// Stops a processor that makes no progress.
//
// Program code runs natively on the host, so the machine regains control only
// when the code touches the bus. Two kinds of runaway are caught:
//
// - A processor that keeps touching the bus without ever waiting (a loop that
//   writes forever, or reads registers that keep changing because it changes
//   them) is counted by the machine itself and ends the run with a
//   MachineStalled exception, deterministically, after kRunawayAccesses.
// - A processor that never touches the bus at all (a pure compute loop, or a
//   spin on a word of plain memory, which the programs reach through
//   pointers) cannot be preempted deterministically. A watchdog thread sees
//   that nothing came back from the program for a while, prints what the
//   machine knows (processor, frame, line, last address) and ends the process
//   with status 1. It observes only: the simulation never depends on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "cpu_id.h"

namespace pixitone::host {

// Thrown by Machine::runFrame when a processor made no progress.
class MachineStalled : public std::runtime_error {
 public:
  MachineStalled(CpuId cpu, uint32_t frame, int line, uint32_t lastAddress);
  CpuId cpu() const { return cpu_; }
  uint32_t frame() const { return frame_; }
  int line() const { return line_; }
  uint32_t lastAddress() const { return lastAddress_; }

 private:
  CpuId cpu_;
  uint32_t frame_;
  int line_;
  uint32_t lastAddress_;
};

// "arm9 made no progress at frame 12, line 40 (last address 0x04000208)".
std::string describeStall(CpuId cpu, uint32_t frame, int line, uint32_t lastAddress);

class Watchdog {
 public:
  // A processor that keeps touching the bus this often without waiting is
  // stopped: about a second of host time, and far more register accesses
  // than any program makes between two waits on the console.
  static constexpr uint64_t kRunawayAccesses = uint64_t{1} << 24;

  // limit 0 turns the thread off (the bus-side check stays).
  explicit Watchdog(std::chrono::milliseconds limit);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // The machine thread reports where it is. Single writer, relaxed stores:
  // plain moves on the hot path.
  void running(int cpuIndex) { running_.store(cpuIndex, std::memory_order_relaxed); }
  // Returns the number of touches so far (the machine's own count of
  // accesses, which the scheduler's runaway check reads too).
  uint64_t touched(uint32_t address) {
    lastAddress_.store(address, std::memory_order_relaxed);
    const uint64_t progress = progress_.load(std::memory_order_relaxed) + 1;
    progress_.store(progress, std::memory_order_relaxed);
    return progress;
  }
  uint64_t progress() const { return progress_.load(std::memory_order_relaxed); }
  uint32_t lastAddress() const { return lastAddress_.load(std::memory_order_relaxed); }
  void at(uint32_t frame, int line) {
    frame_.store(frame, std::memory_order_relaxed);
    line_.store(line, std::memory_order_relaxed);
  }

 private:
  void watch();

  std::chrono::milliseconds limit_;
  std::atomic<int> running_{-1};
  std::atomic<uint64_t> progress_{0};
  std::atomic<uint32_t> lastAddress_{0};
  std::atomic<uint32_t> frame_{0};
  std::atomic<int> line_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pixitone::host
