// Logs the held-button word of each frame, and the touch sample when the
// stylus bit is set (0x80000000 | px << 8 | py).
#include "probe_log.h"

int main() {
  irqInit();
  irqEnable(IRQ_VBLANK);
  for (;;) {
    swiWaitForVBlank();
    scanKeys();
    uint32_t keys = keysHeld();
    probeRecord(keys);
    if (keys & KEY_TOUCH) {
      touchPosition touch = touchReadXY();
      probeRecord(0x80000000u | ((uint32_t)touch.px << 8) | (uint32_t)touch.py);
    }
  }
}
