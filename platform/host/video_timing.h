// Video timing as each processor sees it: the scanline counter (VCOUNT),
// the display status (DISPSTAT) with its VCount setting, and the interrupts
// a scanline raises as it begins (vertical blank at line 192, VCount match
// at the line DISPSTAT names).
#pragma once

#include <array>
#include <cstdint>

#include "cpu_id.h"
#include "io_map.h"

namespace pixitone::host {

class VideoTiming {
 public:
  static constexpr int kLinesPerFrame = 263;
  static constexpr int kFirstVblankLine = 192;
  static constexpr uint64_t kTicksPerLine = 1065;  // 2130 cycles at 33.51 MHz
  static constexpr uint64_t kTicksPerFrame = kTicksPerLine * kLinesPerFrame;

  void reset() { displays_ = {}; }

  // DISPSTAT as read on `line`: the stored control bits with the status bits.
  uint16_t status(CpuId cpu, int line) const {
    const Display& display = displays_[cpuIndex(cpu)];
    uint16_t value = display.control;
    // The last line of the frame is not part of the vertical blank.
    if (line >= kFirstVblankLine && line < kLinesPerFrame - 1) value |= DISPSTAT_IN_VBLANK;
    if (line == display.vcountSetting) value |= DISPSTAT_VCOUNT_MATCH;
    return value;
  }
  // The writable bits of DISPSTAT (interrupt requests, VCount setting).
  uint16_t control(CpuId cpu) const { return displays_[cpuIndex(cpu)].control; }
  void writeControl(CpuId cpu, uint16_t value) {
    Display& display = displays_[cpuIndex(cpu)];
    display.control = value;
    // Bits 8-15 are the setting's low bits, bit 7 its bit 8.
    display.vcountSetting = ((value >> 8) & 0xFF) | ((value & 0x80) << 1);
  }

  // The first line after `line` whose beginning raises an interrupt for
  // either processor, or kLinesPerFrame when none does in this frame.
  int nextInterruptLine(int line) const {
    int next = kLinesPerFrame;
    for (const Display& display : displays_) {
      if ((display.control & DISPSTAT_VBLANK_IRQ) && kFirstVblankLine > line && kFirstVblankLine < next) {
        next = kFirstVblankLine;
      }
      if ((display.control & DISPSTAT_VCOUNT_IRQ) && display.vcountSetting > line && display.vcountSetting < next) {
        next = display.vcountSetting;
      }
    }
    return next;
  }

  // IF bits that the beginning of `line` raises for cpu.
  uint32_t lineInterrupts(CpuId cpu, int line) const {
    const Display& display = displays_[cpuIndex(cpu)];
    uint32_t sources = 0;
    if (line == kFirstVblankLine && (display.control & DISPSTAT_VBLANK_IRQ)) sources |= IRQ_VBLANK;
    if (line == display.vcountSetting && (display.control & DISPSTAT_VCOUNT_IRQ)) sources |= IRQ_VCOUNT;
    return sources;
  }

 private:
  struct Display {
    uint16_t control = 0;
    int vcountSetting = 0;
  };
  std::array<Display, 2> displays_{};
};

}  // namespace pixitone::host
