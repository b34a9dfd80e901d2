// Sends one word at scanline 120 of frame 1.
#include "wait_probes.h"

int main(int, char**) {
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  waitForLine(120);
  waitForLine(120);
  REG_IPC_FIFO_TX = 0x1234ABCDu;
  irqInit();
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}
