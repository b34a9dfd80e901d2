// Drains the FIFO from its receive interrupt, if the log's mode word asks
// for the interrupt; logs each word and each handler run (0xFFFFFFFF).
#include "probe_log.h"

#define MODE_ADDRESS TEST_MAILBOX_ADDRESS

static void drain() {
  probeRecord(0xFFFFFFFFu);
  while ((REG_IPC_FIFO_CR & IPC_FIFO_RECV_EMPTY) == 0) {
    probeRecord(REG_IPC_FIFO_RX);
  }
}

int main(int, char**) {
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  irqInit();
  irqSet(IRQ_FIFO_NOT_EMPTY, drain);
  irqEnable(IRQ_FIFO_NOT_EMPTY);
  uint32_t mode = *dsPointer<volatile uint32_t>(MODE_ADDRESS);
  REG_IPC_FIFO_CR = (uint16_t)(IPC_FIFO_ENABLE | (mode ? IPC_FIFO_RECV_IRQ : 0));
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}
