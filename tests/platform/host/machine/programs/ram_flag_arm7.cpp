// Sets the main processor's flag word at scanline 60.
#include "wait_probes.h"

int main(int, char**) {
  waitForLine(60);
  *dsPointer<volatile uint32_t>(TEST_MAILBOX_ADDRESS + 4) = 1;
  irqInit();
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}
