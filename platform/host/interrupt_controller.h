// IME, IE and IF of one processor. IF bits are raised by the hardware blocks
// and cleared by writing 1; one place decides whether an interrupt is due.
#pragma once

#include <cstdint>

namespace pixitone::host {

class InterruptController {
 public:
  void raise(uint32_t sources) { if_ |= sources; }
  void acknowledge(uint32_t sources) { if_ &= ~sources; }

  uint32_t ime() const { return ime_; }
  uint32_t ie() const { return ie_; }
  uint32_t flags() const { return if_; }
  void writeIme(uint32_t value) { ime_ = value & 1; }
  void writeIe(uint32_t value) { ie_ = value; }

  // An enabled source is pending: wakes a halted processor.
  bool wakeRequested() const { return (ie_ & if_) != 0; }
  // The processor takes the interrupt (when not already in a handler).
  bool interruptDue() const { return ime_ != 0 && wakeRequested(); }

 private:
  uint32_t ime_ = 0;
  uint32_t ie_ = 0;
  uint32_t if_ = 0;
};

}  // namespace pixitone::host
