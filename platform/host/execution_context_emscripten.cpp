// Execution contexts for the WebAssembly build. WebAssembly has no way to
// switch stacks, so the build runs through Asyncify (web/CMakeLists.txt): a
// switch unwinds the running call chain into a buffer of saved locals and
// rewinds it from there later. The switch stays inside the module, and only
// the context's side of it unwinds: resume() calls the context's entry as an
// ordinary call, on the context's own C stack (for the locals that live in
// linear memory); yield() starts an unwind that ends back in resume(), which
// returns to the scheduler as any function does. The next resume() rewinds
// the context's chain by calling its entry again. So the scheduler's chain,
// from the exported call down to the scheduler, is never saved or restored,
// and its functions need no instrumentation: only those that can be on a
// context's stack when it yields.
//
// The calls that drive the unwinding and rewinding are the module's own
// (Asyncify turns these imports into calls of the functions it adds). The
// functions that make them are what Asyncify calls the runtime and leaves
// uninstrumented; they must not be inlined into an instrumented function,
// nor their names match a pattern of the Asyncify list.
#include <emscripten/stack.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "execution_context.h"

extern "C" {
__attribute__((import_module("asyncify"), import_name("start_unwind"))) void pixitone_asyncify_start_unwind(void* data);
__attribute__((import_module("asyncify"), import_name("stop_unwind"))) void pixitone_asyncify_stop_unwind();
__attribute__((import_module("asyncify"), import_name("start_rewind"))) void pixitone_asyncify_start_rewind(void* data);
__attribute__((import_module("asyncify"), import_name("stop_rewind"))) void pixitone_asyncify_stop_rewind();
// The C stack pointer (compiler-rt's stack_ops.S).
uintptr_t stackSave();
void stackRestore(uintptr_t pointer);
}

namespace pixitone::host {

namespace {

// What Asyncify saves of a switched-out call chain: the locals of every
// function between the context's entry and the switch. A program's deepest
// chain (an interrupt taken in a register access, its handler, the bus)
// needs a few kilobytes.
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

// Asyncify's view of a saved chain: where the saved data ends so far, and
// where its buffer ends.
struct AsyncifyData {
  uintptr_t position;
  uintptr_t end;
};

}  // namespace

struct ExecutionContext::Impl {
  std::function<void()> body_;
  Buffer stack_;
  std::size_t stackSize_ = 0;
  Buffer asyncifyBuffer_;
  AsyncifyData data_{};
  uintptr_t stackPointer_ = 0;  // the context's, while it is switched out
  bool started_ = false;
  bool unwinding_ = false;  // yield() began an unwind that resume() ends
  bool rewinding_ = false;  // resume() began a rewind that yield() ends
  bool finished_ = false;
};

}  // namespace pixitone::host

// The context's side: the bottom of its chain (instrumented, on the Asyncify
// list as ExecutionContext's) and the switch out (runtime, not instrumented).
// Outside the class and its namespace so that the list's patterns for the
// class do not name the runtime functions.
extern "C" {

void pixitone_context_entry(pixitone::host::ExecutionContext::Impl* impl);

[[gnu::noinline]] void pixitone_context_switch_out(pixitone::host::ExecutionContext::Impl* impl) {
  if (impl->rewinding_) {
    // The rewind has reached the switch it left by: the context goes on.
    impl->rewinding_ = false;
    pixitone_asyncify_stop_rewind();
    return;
  }
  impl->stackPointer_ = stackSave();
  impl->data_.position = reinterpret_cast<uintptr_t>(impl->asyncifyBuffer_.get());
  impl->data_.end = impl->data_.position + pixitone::host::kAsyncifyBufferSize;
  impl->unwinding_ = true;
  pixitone_asyncify_start_unwind(&impl->data_);
}

// The scheduler's side: runs the context until it yields or its body returns.
[[gnu::noinline]] void pixitone_context_switch_in(pixitone::host::ExecutionContext::Impl* impl) {
  const uintptr_t callerStackPointer = stackSave();
  const uintptr_t callerBase = emscripten_stack_get_base();
  const uintptr_t callerEnd = emscripten_stack_get_end();
  auto* stackTop = impl->stack_.get() + impl->stackSize_;
  emscripten_stack_set_limits(stackTop, impl->stack_.get());
  if (impl->started_) {
    stackRestore(impl->stackPointer_);
    impl->rewinding_ = true;
    pixitone_asyncify_start_rewind(&impl->data_);
  } else {
    impl->started_ = true;
    stackRestore(reinterpret_cast<uintptr_t>(stackTop));
  }
  pixitone_context_entry(impl);
  if (impl->unwinding_) {
    impl->unwinding_ = false;
    pixitone_asyncify_stop_unwind();
  } else {
    impl->finished_ = true;
  }
  emscripten_stack_set_limits(reinterpret_cast<void*>(callerBase), reinterpret_cast<void*>(callerEnd));
  stackRestore(callerStackPointer);
}

}  // extern "C"

namespace pixitone::host {

ExecutionContext::ExecutionContext(std::function<void()> body, std::size_t stackSize) : impl_(new Impl) {
  Impl& impl = *impl_;
  impl.body_ = std::move(body);
  impl.stackSize_ = (stackSize + kStackAlignment - 1) / kStackAlignment * kStackAlignment;
  impl.stack_ = allocate(impl.stackSize_);
  impl.asyncifyBuffer_ = allocate(kAsyncifyBufferSize);
}

// A context abandoned mid-program (the machine is switched off) simply loses
// its stack and its saved locals: the programs own no resources that need
// unwinding.
ExecutionContext::~ExecutionContext() = default;

bool ExecutionContext::finished() const { return impl_->finished_; }

void ExecutionContext::resume() {
  if (impl_->finished_) return;
  pixitone_context_switch_in(impl_.get());
}

// Through a pointer the optimiser cannot see through: Binaryen inlines a
// function with one caller whatever LLVM was told, and the switch out inlined
// into an instrumented function would make that function runtime, not
// instrumented, and its chain would go on running while it unwinds.
void ExecutionContext::yield() {
  static void (*volatile switchOut)(Impl*) = &pixitone_context_switch_out;
  switchOut(impl_.get());
}

}  // namespace pixitone::host

extern "C" [[gnu::noinline]] void pixitone_context_entry(pixitone::host::ExecutionContext::Impl* impl) {
  impl->body_();
}
