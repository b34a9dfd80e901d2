// Which processor runs, and when it waits. Program code takes no simulated
// time: within a scanline each processor runs until it waits, in a fixed
// order, until neither can go on; then the scanline ends. A processor waits
// when it halts for an interrupt, or when it reads the bus again and again
// while nothing in the machine changes (the machine reports every change).
// It never hangs the machine: see watchdog.h for the two runaway checks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

#include "cpu_id.h"
#include "execution_context.h"
#include "interrupt_controller.h"
#include "watchdog.h"

namespace pixitone::host {

class Scheduler {
 public:
  explicit Scheduler(std::chrono::milliseconds watchdogLimit) : watchdog_(watchdogLimit) {}

  // Power-on: the processor's program runs on context and wakes from a
  // halt when interrupts asks for it. Forgets everything else.
  void attach(CpuId cpu, ExecutionContext& context, const InterruptController& interrupts);
  void detach(CpuId cpu) { slots_[cpuIndex(cpu)] = Slot{}; }

  // Something that can let a waiting processor go on: a write, a word
  // taken from a FIFO, a raised interrupt, a new scanline, new input.
  void changed() { generation_++; }
  // The time the machine is at, for reports.
  void at(uint32_t frame, int line) {
    frame_ = frame;
    line_ = line;
    watchdog_.at(frame, line);
  }
  // Runs the processors until neither can go on. Throws MachineStalled
  // when one made no progress (and again on every later call).
  void runLine();

  // From a program, on its own context: it touched the bus at address
  // (counted; a runaway is stopped here and never resumed).
  void access(CpuId cpu, uint32_t address) {
    Slot& running = slot(cpu);
    if (watchdog_.touched(address) - running.progressAtResume >= Watchdog::kRunawayAccesses) stall(running);
  }
  // It read the bus; true when it has read with nothing changed so often
  // that it counts as waiting (then call pollWait). readDone ends the read.
  bool readIsWait(CpuId cpu) {
    Slot& reading = slot(cpu);
    bool quiet = generation_ == reading.lastReadGeneration;
    reading.quietReads = quiet ? reading.quietReads + 1 : 0;
    if (reading.quietReads < kQuietReadsBeforeWait) return false;
    reading.quietReads = 0;
    return true;
  }
  void readDone(CpuId cpu) { slot(cpu).lastReadGeneration = generation_; }
  // It waits: until something changes (pollWait) or until an enabled
  // interrupt is pending (haltWait). Returns when it is resumed.
  void pollWait(CpuId cpu) { wait(cpu, State::Polling); }
  void haltWait(CpuId cpu) { wait(cpu, State::Halted); }
  // Neither processor can run before an interrupt is raised for it: both
  // are halted with nothing pending (or their programs ended).
  bool asleep() const {
    for (const Slot& candidate : slots_) {
      bool sleeping = (candidate.state == State::Halted && !candidate.interrupts->wakeRequested()) ||
                      candidate.state == State::Stopped || candidate.state == State::Detached;
      if (!sleeping) return false;
    }
    return true;
  }
  // Its program returned.
  void stopped(CpuId cpu) { slot(cpu).state = State::Stopped; }

 private:
  // Processors that keep waking each other within one scanline (each waiting
  // for the other, forever) are left until the next scanline after this many
  // resumptions: time passes as it would on the console.
  static constexpr int kMaxResumesPerLine = 100000;
  // Reads in a row, with nothing in the machine changed in between, after
  // which the reading processor counts as waiting, whatever it reads: a key
  // wait, a VCount wait, a wait on the other processor's sync value or FIFO.
  static constexpr int kQuietReadsBeforeWait = 8;

  enum class State { Detached, NotStarted, Running, Halted, Polling, Stopped, Stalled };
  struct Slot {
    ExecutionContext* context = nullptr;
    const InterruptController* interrupts = nullptr;
    State state = State::Detached;
    uint64_t waitGeneration = 0;
    // The machine's count of bus accesses when the processor was last
    // resumed, which is where it last waited: the runaway check counts from
    // there. Only the running processor touches the bus, so the count since
    // then is its own, and the last address touched (for the report) is the
    // watchdog's.
    uint64_t progressAtResume = 0;
    // Reads in a row with nothing changed, for telling a wait from a check.
    uint64_t lastReadGeneration = ~0ull;
    int quietReads = 0;
  };

  Slot& slot(CpuId cpu) { return slots_[cpuIndex(cpu)]; }
  bool runnable(const Slot& candidate) const {
    switch (candidate.state) {
      case State::NotStarted:
        return true;
      case State::Halted:
        return candidate.waitGeneration != generation_ && candidate.interrupts->wakeRequested();
      case State::Polling:
        return candidate.waitGeneration != generation_;
      default:
        return false;
    }
  }
  [[noreturn]] void stall(Slot& running);
  void resume(CpuId cpu);
  void wait(CpuId cpu, State state);

  std::array<Slot, 2> slots_{};
  uint64_t generation_ = 0;
  uint32_t frame_ = 0;
  int line_ = 0;
  Watchdog watchdog_;
  std::unique_ptr<MachineStalled> stall_;
};

}  // namespace pixitone::host
