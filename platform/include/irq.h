// Interrupt handling: a dispatcher with one handler per interrupt source.
#pragma once

#include <stdint.h>

#include "io_map.h"  // the interrupt sources, IRQ_*

typedef void (*IrqHandler)(void);

// Installs the dispatcher with no handlers, disables every source and turns
// the master enable on.
void irqInit(void);
// Binds handler to the sources in mask (one bit per source).
void irqSet(uint32_t mask, IrqHandler handler);
// Enables the sources in mask; for vertical blank, horizontal blank and
// VCount also their request bits in the display status register.
void irqEnable(uint32_t mask);
void irqDisable(uint32_t mask);

// Called with interrupts masked when IME, IE and IF ask for one: runs the
// handlers of the pending sources, acknowledges them in IF and records them
// in the BIOS wait flags. On the console the interrupt vector calls it; on
// the host the simulated processor does.
void irqDispatch(void);
