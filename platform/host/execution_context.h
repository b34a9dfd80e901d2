// A separate stack on which one simulated processor runs its program.
// Exactly one context runs at a time: the scheduler resumes a processor's
// context, and the processor gives the baton back when it waits.
//
// The header names no switching mechanism: each build links one
// implementation (native stacks, or Asyncify in the browser).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace pixitone::host {

class ExecutionContext {
 public:
  ExecutionContext(std::function<void()> body, std::size_t stackSize);
  ExecutionContext(const ExecutionContext&) = delete;
  ExecutionContext& operator=(const ExecutionContext&) = delete;
  ~ExecutionContext();

  // From the scheduler: runs the context until it yields.
  void resume();
  // From inside the context: returns to the scheduler.
  void yield();
  // The program body returned (a console program normally never does).
  bool finished() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pixitone::host
