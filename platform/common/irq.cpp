// Interrupt dispatch over IME, IE and IF: one handler per source, looked up
// by bit number, with acknowledged sources recorded for the BIOS waits.
#include "irq.h"
#include "bios.h"
#include "hw_registers.h"
#include "platform_internal.h"

#define DISPSTAT_STATUS_BITS (DISPSTAT_IN_VBLANK | DISPSTAT_IN_HBLANK | DISPSTAT_VCOUNT_MATCH)

static IrqHandler irqHandlers[32];

void irqInit(void) {
  REG_IME = 0;
  platformInstallIrqVector();
  for (int bit = 0; bit < 32; bit++) {
    irqHandlers[bit] = 0;
  }
  REG_IE = 0;
  REG_IF = 0xFFFFFFFFu;  // writing 1 acknowledges: drop whatever was pending
  *biosIrqFlags() = 0;
  REG_IME = 1;
}

void irqSet(uint32_t mask, IrqHandler handler) {
  for (int bit = 0; bit < 32; bit++) {
    if (mask & (1u << bit)) {
      irqHandlers[bit] = handler;
    }
  }
}

// The display status register holds the request bits for the three display
// interrupts; IE alone does not make the display raise them.
static uint16_t displayStatusBits(uint32_t mask) {
  uint16_t bits = 0;
  if (mask & IRQ_VBLANK) bits |= DISPSTAT_VBLANK_IRQ;
  if (mask & IRQ_HBLANK) bits |= DISPSTAT_HBLANK_IRQ;
  if (mask & IRQ_VCOUNT) bits |= DISPSTAT_VCOUNT_IRQ;
  return bits;
}

void irqEnable(uint32_t mask) {
  uint16_t displayBits = displayStatusBits(mask);
  if (displayBits != 0) {
    // Bits 0-2 report the display's state; they are not written back.
    REG_DISPSTAT = (uint16_t)((REG_DISPSTAT & ~DISPSTAT_STATUS_BITS) | displayBits);
  }
  REG_IE |= mask;
}

void irqDisable(uint32_t mask) {
  uint16_t displayBits = displayStatusBits(mask);
  if (displayBits != 0) {
    REG_DISPSTAT = (uint16_t)(REG_DISPSTAT & ~(DISPSTAT_STATUS_BITS | displayBits));
  }
  REG_IE &= ~mask;
}

void irqDispatch(void) {
  uint32_t pending = REG_IE & REG_IF;
  // Acknowledge first, so that a source raised again while its handler runs
  // is taken once more afterwards instead of being lost.
  REG_IF = pending;
  // Lowest source first, up to the highest one pending.
  uint32_t rest = pending;
  for (int bit = 0; rest != 0; bit++, rest >>= 1) {
    if ((rest & 1) && irqHandlers[bit] != 0) {
      irqHandlers[bit]();
    }
  }
  volatile uint32_t* flags = biosIrqFlags();
  *flags = *flags | pending;
}
