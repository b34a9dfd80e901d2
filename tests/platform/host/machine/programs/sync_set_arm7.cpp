// Shows 5 to the main processor through IPC sync at scanline 50 of frame 0.
#include "wait_probes.h"

int main(int, char**) {
  waitForLine(50);
  REG_IPCSYNC = 5 << 8;
  irqInit();
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}
