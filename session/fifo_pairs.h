// The instrument's commands as the sound processor receives them: a code
// word, then a content word, through the IPC FIFO. The machine only moves
// words between the processors, as the hardware does; this observer pairs
// the words that the sound processor takes, each with the frame it took
// the content in.
#pragma once

#include <cstdint>
#include <vector>

#include "machine.h"

namespace pixitone {

struct FifoPair {
  uint32_t frame;
  uint32_t code;
  uint32_t content;
};

class FifoPairing {
 public:
  FifoPairing() = default;
  // Becomes the machine's FIFO word observer. The pairing must outlive the
  // machine or be detached first.
  explicit FifoPairing(host::Machine& machine) { attach(machine); }
  FifoPairing(const FifoPairing&) = delete;
  FifoPairing& operator=(const FifoPairing&) = delete;
  void attach(host::Machine& machine);
  static void detach(host::Machine& machine) { machine.setFifoWordObserver({}); }

  // One word taken from a FIFO by `receiver` in `frame`.
  void word(host::CpuId receiver, uint32_t word, uint32_t frame);

  // The pairs completed since the last clear.
  const std::vector<FifoPair>& pairs() const { return pairs_; }
  // Drops the completed pairs; a code still waiting for its content stays.
  void clear() { pairs_.clear(); }
  // A powered-on machine: nothing received, nothing waiting.
  void reset() {
    pairs_.clear();
    haveCode_ = false;
  }

 private:
  std::vector<FifoPair> pairs_;
  bool haveCode_ = false;
  uint32_t code_ = 0;
};

}  // namespace pixitone
