/*
 * Derives a scanline's status bits and interrupts from each processor's stored control word,
 * decoding the VCount line on each call.
 */
#include "video_timing.h"

#include "io_map.h"

namespace pixitone::host {

int VideoTiming::vcountSetting(CpuId cpu) const {
  uint16_t control = control_[cpuIndex(cpu)];
  return ((control >> 8) & 0xFF) | ((control & 0x80) << 1);
}

uint16_t VideoTiming::status(CpuId cpu, int line) const {
  uint16_t value = control_[cpuIndex(cpu)];
  // The last line of the frame is not part of the vertical blank.
  if (line >= kFirstVblankLine && line < kLinesPerFrame - 1) value |= DISPSTAT_IN_VBLANK;
  if (line == vcountSetting(cpu)) value |= DISPSTAT_VCOUNT_MATCH;
  return value;
}

uint32_t VideoTiming::lineInterrupts(CpuId cpu, int line) const {
  uint16_t control = control_[cpuIndex(cpu)];
  uint32_t sources = 0;
  if (line == kFirstVblankLine && (control & DISPSTAT_VBLANK_IRQ)) sources |= IRQ_VBLANK;
  if (line == vcountSetting(cpu) && (control & DISPSTAT_VCOUNT_IRQ)) sources |= IRQ_VCOUNT;
  return sources;
}

}  // namespace pixitone::host
