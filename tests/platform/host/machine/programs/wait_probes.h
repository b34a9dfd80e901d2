// Wait idioms the probe programs use: each logs PROBE_DONE | the scanline it
// saw the awaited change on, then waits for vertical blanks.
#pragma once

#include "probe_log.h"

#define PROBE_DONE 0xD0000000u

[[noreturn]] inline void probeDone() {
  probeRecord(PROBE_DONE | REG_VCOUNT);
  irqInit();
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}

// Returns on the next scanline `line` (of this frame, or the next one).
inline void waitForLine(uint16_t line) {
  while (REG_VCOUNT == line) {
  }
  while (REG_VCOUNT != line) {
  }
}
