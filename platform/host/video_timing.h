// Video timing as each processor sees it: the scanline counter (VCOUNT),
// the display status (DISPSTAT) with its VCount setting, and the interrupts
// a scanline raises as it begins (vertical blank at line 192, VCount match
// at the line DISPSTAT names).
#pragma once

#include <array>
#include <cstdint>

#include "cpu_id.h"

namespace pixitone::host {

class VideoTiming {
 public:
  static constexpr int kLinesPerFrame = 263;
  static constexpr int kFirstVblankLine = 192;
  static constexpr uint64_t kTicksPerLine = 1065;  // 2130 cycles at 33.51 MHz
  static constexpr uint64_t kTicksPerFrame = kTicksPerLine * kLinesPerFrame;

  void reset() { control_ = {}; }
  // DISPSTAT as read on `line`: the stored control bits with the status bits.
  uint16_t status(CpuId cpu, int line) const;
  // The writable bits of DISPSTAT (interrupt requests, VCount setting).
  uint16_t control(CpuId cpu) const { return control_[cpuIndex(cpu)]; }
  void writeControl(CpuId cpu, uint16_t value) { control_[cpuIndex(cpu)] = value; }
  // IF bits that the beginning of `line` raises for cpu.
  uint32_t lineInterrupts(CpuId cpu, int line) const;

 private:
  int vcountSetting(CpuId cpu) const;

  std::array<uint16_t, 2> control_{};
};

}  // namespace pixitone::host
