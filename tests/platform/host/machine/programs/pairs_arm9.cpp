// Sends three words per frame after each vertical blank.
#include "probe_log.h"

int main() {
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  irqInit();
  irqEnable(IRQ_VBLANK);
  uint32_t word = 1;
  for (;;) {
    swiWaitForVBlank();
    for (int i = 0; i < 3; i++) {
      while (REG_IPC_FIFO_CR & IPC_FIFO_SEND_FULL) {
      }
      REG_IPC_FIFO_TX = word++;
    }
  }
}
