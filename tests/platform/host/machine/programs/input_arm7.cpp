// A bare relay: every vertical blank, one touch sample over SPI is published
// in the shared block with the extra keys.
#include "probe_log.h"

static void relay() {
  uint16_t extra = REG_EXTKEYIN;
  volatile SharedInputArea* shared = sharedInputArea();
  if ((extra & 0x40) == 0) {
    touchPosition position = touchReadXY();
    shared->touchPixelX = (uint16_t)position.px;
    shared->touchPixelY = (uint16_t)position.py;
    shared->touchRawX = (uint16_t)position.x;
    shared->touchRawY = (uint16_t)position.y;
  }
  shared->extraKeys = extra;
}

int main(int, char**) {
  irqInit();
  irqSet(IRQ_VBLANK, relay);
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}
