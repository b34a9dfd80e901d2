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
  running.progressAtResume = watchdog_.progress();
  watchdog_.running(cpuIndex(cpu));
  running.context->resume();
  watchdog_.running(-1);
  if (running.state == State::Stalled) {
    stall_ = std::make_unique<MachineStalled>(cpu, frame_, line_, watchdog_.lastAddress());
    throw *stall_;
  }
}

void Scheduler::wait(CpuId cpu, State state) {
  Slot& waiting = slot(cpu);
  waiting.state = state;
  waiting.waitGeneration = generation_;
  waiting.context->yield();
  waiting.state = State::Running;
}

// A processor that touches the bus this often without once waiting makes no
// progress: it is stopped for good and runLine reports it.
void Scheduler::stall(Slot& running) {
  running.state = State::Stalled;
  for (;;) running.context->yield();  // never resumed again
}

}  // namespace pixitone::host
