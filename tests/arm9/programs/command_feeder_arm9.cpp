// Main-processor stand-in that sends an exact list of command pairs: the
// test leaves the list in main RAM before power-on (word 0 the pair count,
// then code and content words). All pairs go out in the first pass after the
// first vertical blank, each word after the send-full bit clears; then the
// program idles, so nothing else reaches the sound processor.
#include "command_sender.h"
#include "pixitone_platform.h"
#include "test_memory.h"

#define COMMAND_LIST_ADDRESS TEST_MAILBOX_ADDRESS

int main() {
  REG_IPC_FIFO_CR = IPC_FIFO_ENABLE | IPC_FIFO_SEND_CLEAR;
  irqInit();
  irqEnable(IRQ_VBLANK);
  swiWaitForVBlank();
  const volatile uint32_t* list = dsPointer<const volatile uint32_t>(COMMAND_LIST_ADDRESS);
  uint32_t count = list[0];
  for (uint32_t pair = 0; pair < count; pair++) {
    sendCommand(list[1 + 2 * pair], list[2 + 2 * pair]);
  }
  for (;;) {
    swiWaitForVBlank();
  }
}
