// Does nothing but wait for vertical blanks.
#include "probe_log.h"

int main() {
  irqInit();
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}
