// Sends one pair split across two frames: the code word after the first
// vertical blank, its content after the second; then idles.
#include "commands.h"
#include "pixitone_platform.h"

int main() {
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  irqInit();
  irqEnable(IRQ_VBLANK);
  swiWaitForVBlank();
  REG_IPC_FIFO_TX = CMD_TOUCH_TONE;
  swiWaitForVBlank();
  REG_IPC_FIFO_TX = 261;
  for (;;) swiWaitForVBlank();
}
