#include "scheduler.h"

namespace pixitone::host {

void Scheduler::attach(CpuId cpu, ExecutionContext& context, const InterruptController& interrupts) {
  Slot fresh;
  fresh.context = &context;
  fresh.interrupts = &interrupts;
  fresh.state = State::NotStarted;
  slot(cpu) = fresh;
  stall_.reset();
}

void Scheduler::at(uint32_t frame, int line) {
  frame_ = frame;
  line_ = line;
  watchdog_.at(frame, line);
}

bool Scheduler::runnable(const Slot& candidate) const {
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

void Scheduler::runLine() {
  if (stall_) throw *stall_;
  int resumes = 0;
  bool progress = true;
  while (progress && resumes < kMaxResumesPerLine) {
    progress = false;
    for (int index = 0; index < 2; index++) {
      if (runnable(slots_[index])) {
        resume(static_cast<CpuId>(index));
        progress = true;
        resumes++;
      }
    }
  }
}

void Scheduler::resume(CpuId cpu) {
  Slot& running = slot(cpu);
  running.state = State::Running;
  watchdog_.running(cpuIndex(cpu));
  running.context->resume();
  watchdog_.running(-1);
  if (running.state == State::Stalled) {
    stall_ = std::make_unique<MachineStalled>(cpu, frame_, line_, running.lastAddress);
    throw *stall_;
  }
}

void Scheduler::wait(CpuId cpu, State state) {
  Slot& waiting = slot(cpu);
  waiting.state = state;
  waiting.waitGeneration = generation_;
  waiting.accessesSinceWait = 0;
  waiting.context->yield();
  waiting.state = State::Running;
}

// A processor that touches the bus this often without once waiting makes no
// progress: it is stopped for good and runLine reports it.
void Scheduler::access(CpuId cpu, uint32_t address) {
  Slot& running = slot(cpu);
  running.lastAddress = address;
  watchdog_.touched(address);
  if (++running.accessesSinceWait < Watchdog::kRunawayAccesses) return;
  running.state = State::Stalled;
  for (;;) running.context->yield();  // never resumed again
}

// Read after read with nothing changed: the program waits for the other
// processor, for input or for time to pass. (A program that merely reads a
// few registers goes on without losing time.)
bool Scheduler::readIsWait(CpuId cpu) {
  Slot& reading = slot(cpu);
  bool quiet = generation_ == reading.lastReadGeneration;
  reading.quietReads = quiet ? reading.quietReads + 1 : 0;
  if (reading.quietReads < kQuietReadsBeforeWait) return false;
  reading.quietReads = 0;
  return true;
}

void Scheduler::readDone(CpuId cpu) { slot(cpu).lastReadGeneration = generation_; }

}  // namespace pixitone::host
