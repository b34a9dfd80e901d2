// Does nothing but wait for vertical blanks.
#include "probe_log.h"

int main(int, char**) {
  irqInit();
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}
