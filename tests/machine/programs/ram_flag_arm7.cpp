// Sets the main processor's flag word at scanline 60.
#include "wait_probes.h"

int main(int, char**) {
  waitForLine(60);
  *dsPointer<volatile uint32_t>(0x02300004u) = 1;
  irqInit();
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}
