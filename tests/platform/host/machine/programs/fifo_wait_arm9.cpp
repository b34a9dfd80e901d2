// Waits on the FIFO's receive-empty bit, then logs the word that came.
#include "wait_probes.h"

int main() {
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  while (REG_IPC_FIFO_CR & IPC_FIFO_RECV_EMPTY) {
  }
  probeRecord(REG_IPC_FIFO_RX);
  probeDone();
}
