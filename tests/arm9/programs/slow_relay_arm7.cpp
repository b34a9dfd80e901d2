// A sound-processor stand-in whose relay publishes the stylus sample over a
// window that spans the vertical blank: touchBusy rises at line 190 with
// half of the sample written (pixel 45, 0), the rest (pixel y 150) follows
// at line 194. It drains the command FIFO so that the main processor never
// blocks.
#include "pixitone_platform.h"

static void waitForLine(uint16_t line) {
  while (REG_VCOUNT == line) {
  }
  while (REG_VCOUNT != line) {
  }
}

static void drainFifo() {
  while ((REG_IPC_FIFO_CR & IPC_FIFO_RECV_EMPTY) == 0) {
    uint32_t word = REG_IPC_FIFO_RX;
    (void)word;
  }
}

int main(int, char**) {
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  volatile SharedInputArea* shared = sharedInputArea();
  for (;;) {
    waitForLine(190);
    drainFifo();
    shared->extraKeys = 0x003F;  // the pen down (bit 6 clear), X and Y up
    shared->touchBusy = 1;
    shared->touchPixelX = 45;
    shared->touchPixelY = 0;
    waitForLine(194);
    shared->touchPixelY = 150;
    shared->touchBusy = 0;
    waitForLine(200);
    drainFifo();
  }
}
