// Native stacks switched with Boost.Context's fcontext: a switch saves and
// restores the callee-saved registers and the stack pointer in user space, so
// it costs no system call (glibc's swapcontext also saves the signal mask,
// one rt_sigprocmask per switch).
#include <boost/context/detail/fcontext.hpp>

#include "execution_context.h"

#if defined(__SANITIZE_ADDRESS__)
#define PIXITONE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXITONE_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define PIXITONE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PIXITONE_TSAN 1
#endif
#endif

#if defined(PIXITONE_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(PIXITONE_TSAN)
// ThreadSanitizer keeps a call stack and a clock per stack: each program's
// stack is a fiber of its own, and a switch is a hand-over (it orders what
// either side did), whichever thread resumes the program this time.
#include <sanitizer/tsan_interface.h>
#endif

namespace pixitone::host {

namespace fcontext = boost::context::detail;

struct ExecutionContext::Impl {
  static void entry(fcontext::transfer_t from);

  std::function<void()> body;
  std::unique_ptr<char[]> stack;
  std::size_t stackSize = 0;
  fcontext::fcontext_t context = nullptr;  // where resume() continues the program
  fcontext::fcontext_t caller = nullptr;   // where yield() returns to the scheduler
  bool finished = false;
  // Sanitizer bookkeeping for stack switches.
  void* fakeStack = nullptr;
  const void* callerStackBottom = nullptr;
  std::size_t callerStackSize = 0;
  void* fiber = nullptr;        // ThreadSanitizer's record of this stack
  void* callerFiber = nullptr;  // and of the one that resumed it
};

ExecutionContext::ExecutionContext(std::function<void()> body, std::size_t stackSize) : impl_(new Impl) {
  Impl& impl = *impl_;
  impl.body = std::move(body);
  impl.stack.reset(new char[stackSize]);
  impl.stackSize = stackSize;
  // The stack grows down: the context starts at its top.
  impl.context = fcontext::make_fcontext(impl.stack.get() + stackSize, stackSize, &Impl::entry);
#if defined(PIXITONE_TSAN)
  impl.fiber = __tsan_create_fiber(0);
#endif
}

// A context abandoned mid-program (the machine is switched off) simply loses
// its stack: the programs own no resources that need unwinding.
ExecutionContext::~ExecutionContext() {
#if defined(PIXITONE_TSAN)
  __tsan_destroy_fiber(impl_->fiber);
#endif
}

bool ExecutionContext::finished() const { return impl_->finished; }

void ExecutionContext::Impl::entry(fcontext::transfer_t from) {
  auto* self = static_cast<Impl*>(from.data);
  self->caller = from.fctx;
#if defined(PIXITONE_ASAN)
  __sanitizer_finish_switch_fiber(nullptr, &self->callerStackBottom, &self->callerStackSize);
#endif
  self->body();
  self->finished = true;
#if defined(PIXITONE_ASAN)
  // No fake stack to keep: this stack is left for good.
  __sanitizer_start_switch_fiber(nullptr, self->callerStackBottom, self->callerStackSize);
#endif
#if defined(PIXITONE_TSAN)
  __tsan_switch_to_fiber(self->callerFiber, 0);
#endif
  fcontext::jump_fcontext(self->caller, nullptr);
}

void ExecutionContext::resume() {
  Impl& impl = *impl_;
  if (impl.finished) return;
#if defined(PIXITONE_ASAN)
  __sanitizer_start_switch_fiber(&impl.fakeStack, impl.stack.get(), impl.stackSize);
#endif
#if defined(PIXITONE_TSAN)
  impl.callerFiber = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(impl.fiber, 0);
#endif
  fcontext::transfer_t back = fcontext::jump_fcontext(impl.context, &impl);
  impl.context = back.fctx;
#if defined(PIXITONE_ASAN)
  __sanitizer_finish_switch_fiber(impl.fakeStack, nullptr, nullptr);
#endif
}

void ExecutionContext::yield() {
  Impl& impl = *impl_;
  void* fake = nullptr;
#if defined(PIXITONE_ASAN)
  __sanitizer_start_switch_fiber(&fake, impl.callerStackBottom, impl.callerStackSize);
#endif
#if defined(PIXITONE_TSAN)
  __tsan_switch_to_fiber(impl.callerFiber, 0);
#endif
  fcontext::transfer_t back = fcontext::jump_fcontext(impl.caller, nullptr);
  impl.caller = back.fctx;
#if defined(PIXITONE_ASAN)
  __sanitizer_finish_switch_fiber(fake, &impl.callerStackBottom, &impl.callerStackSize);
#endif
  (void)fake;
}

}  // namespace pixitone::host
