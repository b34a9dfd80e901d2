// Sends 20 numbered words at once, logging the FIFO status before the first
// word and after each one in the second log.
#include "probe_log.h"

int main() {
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  probeRecordAt(PROBE_SECOND_LOG_ADDRESS, REG_IPC_FIFO_CR);
  for (uint32_t word = 1; word <= 20; word++) {
    while (REG_IPC_FIFO_CR & IPC_FIFO_SEND_FULL) {
    }
    REG_IPC_FIFO_TX = word;
    probeRecordAt(PROBE_SECOND_LOG_ADDRESS, REG_IPC_FIFO_CR);
  }
  irqInit();
  irqEnable(IRQ_VBLANK);
  for (;;) swiWaitForVBlank();
}
