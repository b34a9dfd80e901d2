// Takes one FIFO word per vertical blank and logs it with the status it saw
// (status << 16 | word).
#include "probe_log.h"

static void takeOneWord() {
  uint16_t before = REG_IPC_FIFO_CR;
  if (before & IPC_FIFO_RECV_EMPTY) {
    probeRecord((uint32_t)before << 16);
  } else {
    probeRecord(((uint32_t)before << 16) | REG_IPC_FIFO_RX);
  }
}

int main(int, char**) {
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  irqInit();
  irqSet(IRQ_VBLANK, takeOneWord);
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}
