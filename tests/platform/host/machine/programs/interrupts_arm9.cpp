// Logs every handler entry as (source << 16 | scanline), a nesting marker if
// a handler is entered while another runs, and each return of the
// vertical-blank wait as 0xAAAA0000 | scanline.
#include "probe_log.h"

#define TRIGGER_ADDRESS TEST_MAILBOX_ADDRESS  // VCount trigger line, 0 = none
#define NESTED_MARK 0xDEAD0000u

static volatile int inHandler;

static void enter(uint32_t source) {
  if (inHandler) probeRecord(NESTED_MARK);
  inHandler = 1;
  probeRecord((source << 16) | REG_VCOUNT);
}

static void onVblank() {
  enter(1);
  inHandler = 0;
}

static void onVcount() {
  enter(4);
  // Stay a while with a vertical blank due, to show it waits for us.
  for (int i = 0; i < 3; i++) (void)REG_VCOUNT;
  inHandler = 0;
}

int main() {
  irqInit();
  irqSet(IRQ_VBLANK, onVblank);
  irqSet(IRQ_VCOUNT, onVcount);
  uint32_t trigger = *dsPointer<volatile uint32_t>(TRIGGER_ADDRESS);
  if (trigger != 0) {
    REG_DISPSTAT = (uint16_t)((REG_DISPSTAT & 0x7F) | ((trigger & 0xFF) << 8) | ((trigger & 0x100) >> 1));
    irqEnable(IRQ_VCOUNT);
  }
  irqEnable(IRQ_VBLANK);
  for (;;) {
    swiWaitForVBlank();
    probeRecord(0xAAAA0000u | REG_VCOUNT);
  }
}
