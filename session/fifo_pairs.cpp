/*
 * Keeps one word between calls, so the words Arm7 takes alternate as code and content, even across
 * frames; other receivers' words leave that alternation untouched.
 */
#include "fifo_pairs.h"

namespace pixitone {

void FifoPairing::attach(host::Machine& machine) {
  machine.setFifoWordObserver(
      [this](host::CpuId receiver, uint32_t value, uint32_t frame) { word(receiver, value, frame); });
}

void FifoPairing::word(host::CpuId receiver, uint32_t value, uint32_t frame) {
  if (receiver != host::CpuId::Arm7) return;
  if (haveCode_) {
    pairs_.push_back(FifoPair{frame, code_, value});
    haveCode_ = false;
  } else {
    code_ = value;
    haveCode_ = true;
  }
}

}  // namespace pixitone
