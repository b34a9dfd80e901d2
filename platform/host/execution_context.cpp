#include "execution_context.h"

#include <ucontext.h>

#include <cstdint>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#define PIXITONE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXITONE_ASAN 1
#endif
#endif

#if defined(PIXITONE_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace pixitone::host {

struct ExecutionContext::Impl {
  static void trampoline(unsigned low, unsigned high);

  std::function<void()> body_;
  std::unique_ptr<char[]> stack_;
  std::size_t stackSize_ = 0;
  ucontext_t context_{};
  ucontext_t caller_{};
  bool finished_ = false;
  // Sanitizer bookkeeping for stack switches.
  void* fakeStack_ = nullptr;
  const void* callerStackBottom_ = nullptr;
  std::size_t callerStackSize_ = 0;
};

ExecutionContext::ExecutionContext(std::function<void()> body, std::size_t stackSize) : impl_(new Impl) {
  Impl& impl = *impl_;
  impl.body_ = std::move(body);
  impl.stack_.reset(new char[stackSize]);
  impl.stackSize_ = stackSize;
  if (getcontext(&impl.context_) != 0) {
    throw std::runtime_error("cannot create an execution context");
  }
  impl.context_.uc_stack.ss_sp = impl.stack_.get();
  impl.context_.uc_stack.ss_size = impl.stackSize_;
  impl.context_.uc_link = &impl.caller_;
  auto self = reinterpret_cast<std::uintptr_t>(&impl);
  makecontext(&impl.context_, reinterpret_cast<void (*)()>(&Impl::trampoline), 2,
              static_cast<unsigned>(self & 0xFFFFFFFFu), static_cast<unsigned>(self >> 32));
}

// A context abandoned mid-program (the machine is switched off) simply loses
// its stack: the programs own no resources that need unwinding.
ExecutionContext::~ExecutionContext() = default;

bool ExecutionContext::finished() const { return impl_->finished_; }

void ExecutionContext::Impl::trampoline(unsigned low, unsigned high) {
  auto* self = reinterpret_cast<Impl*>(static_cast<std::uintptr_t>(low) | (static_cast<std::uintptr_t>(high) << 32));
#if defined(PIXITONE_ASAN)
  __sanitizer_finish_switch_fiber(nullptr, &self->callerStackBottom_, &self->callerStackSize_);
#endif
  self->body_();
  self->finished_ = true;
#if defined(PIXITONE_ASAN)
  __sanitizer_start_switch_fiber(nullptr, self->callerStackBottom_, self->callerStackSize_);
#endif
}

void ExecutionContext::resume() {
  Impl& impl = *impl_;
#if defined(PIXITONE_ASAN)
  __sanitizer_start_switch_fiber(&impl.fakeStack_, impl.stack_.get(), impl.stackSize_);
#endif
  swapcontext(&impl.caller_, &impl.context_);
#if defined(PIXITONE_ASAN)
  __sanitizer_finish_switch_fiber(impl.fakeStack_, nullptr, nullptr);
#endif
}

void ExecutionContext::yield() {
  Impl& impl = *impl_;
  void* fake = nullptr;
#if defined(PIXITONE_ASAN)
  __sanitizer_start_switch_fiber(&fake, impl.callerStackBottom_, impl.callerStackSize_);
#endif
  swapcontext(&impl.context_, &impl.caller_);
#if defined(PIXITONE_ASAN)
  __sanitizer_finish_switch_fiber(fake, &impl.callerStackBottom_, &impl.callerStackSize_);
#endif
  (void)fake;
}

}  // namespace pixitone::host
