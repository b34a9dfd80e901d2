// The sound processor's half of the example: it only waits for vertical
// blanks.
#include "pixitone_platform.h"

int main(int, char**) {
  irqInit();
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}
