// Execution contexts for the WebAssembly build, on Emscripten's fibers.
// WebAssembly has no way to switch stacks, so the build runs through
// Asyncify: a switch unwinds the running call chain into a buffer of saved
// locals and rewinds the other one from its own buffer. Each context has a C
// stack (for the locals that live in linear memory) and such a buffer; the
// scheduler's side gets a buffer of its own for the time it is switched out.
#include <emscripten/fiber.h>

#include <cstdlib>
#include <new>

#include "execution_context.h"

namespace pixitone::host {

namespace {

// What Asyncify saves of a switched-out call chain: the locals of every
// function between the context's entry (or the exported call into the
// machine) and the switch. A program's deepest chain (an interrupt taken in a
// register access, its handler, the bus) needs a few kilobytes.
constexpr std::size_t kAsyncifyBufferSize = 64 * 1024;
constexpr std::size_t kStackAlignment = 16;

struct AlignedFree {
  void operator()(char* memory) const { std::free(memory); }
};
using Buffer = std::unique_ptr<char, AlignedFree>;

Buffer allocate(std::size_t size) {
  std::size_t rounded = (size + kStackAlignment - 1) / kStackAlignment * kStackAlignment;
  auto* memory = static_cast<char*>(std::aligned_alloc(kStackAlignment, rounded));
  if (memory == nullptr) throw std::bad_alloc();
  return Buffer(memory);
}

}  // namespace

struct ExecutionContext::Impl {
  static void entry(void* self);

  std::function<void()> body_;
  Buffer stack_;
  std::size_t stackSize_ = 0;
  Buffer asyncifyBuffer_;
  Buffer callerAsyncifyBuffer_;
  emscripten_fiber_t fiber_{};
  emscripten_fiber_t caller_{};
  bool finished_ = false;
};

ExecutionContext::ExecutionContext(std::function<void()> body, std::size_t stackSize) : impl_(new Impl) {
  Impl& impl = *impl_;
  impl.body_ = std::move(body);
  impl.stackSize_ = (stackSize + kStackAlignment - 1) / kStackAlignment * kStackAlignment;
  impl.stack_ = allocate(impl.stackSize_);
  impl.asyncifyBuffer_ = allocate(kAsyncifyBufferSize);
  impl.callerAsyncifyBuffer_ = allocate(kAsyncifyBufferSize);
  emscripten_fiber_init(&impl.fiber_, &Impl::entry, &impl, impl.stack_.get(), impl.stackSize_,
                        impl.asyncifyBuffer_.get(), kAsyncifyBufferSize);
}

// A context abandoned mid-program (the machine is switched off) simply loses
// its stack and its saved locals: the programs own no resources that need
// unwinding.
ExecutionContext::~ExecutionContext() = default;

bool ExecutionContext::finished() const { return impl_->finished_; }

void ExecutionContext::Impl::entry(void* self) {
  auto* impl = static_cast<Impl*>(self);
  impl->body_();
  impl->finished_ = true;
  // A fiber's entry must not return; a finished context only ever hands the
  // baton straight back.
  for (;;) emscripten_fiber_swap(&impl->fiber_, &impl->caller_);
}

void ExecutionContext::resume() {
  Impl& impl = *impl_;
  if (impl.finished_) return;
  // The caller is whatever runs the scheduler now; its chain is saved in a
  // buffer of this context's while the program runs.
  emscripten_fiber_init_from_current_context(&impl.caller_, impl.callerAsyncifyBuffer_.get(), kAsyncifyBufferSize);
  emscripten_fiber_swap(&impl.caller_, &impl.fiber_);
}

void ExecutionContext::yield() {
  Impl& impl = *impl_;
  emscripten_fiber_swap(&impl.fiber_, &impl.caller_);
}

}  // namespace pixitone::host
