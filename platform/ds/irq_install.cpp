// The BIOS side of interrupts and waits on the console: the interrupt entry
// word that the BIOS calls, and the vertical-blank wait.
#include <stdint.h>

#include "bios.h"
#include "hw_registers.h"
#include "irq.h"
#include "platform_internal.h"

extern "C" void irqVectorStub(void);

#if defined(PIXITONE_CPU_ARM9)
// End of the data TCM, which the start-up code maps at 0x0B000000.
#define BIOS_IRQ_HANDLER_ADDRESS 0x0B003FFCu
#else
#define BIOS_IRQ_HANDLER_ADDRESS 0x0380FFFCu
#endif

// Called by irqVectorStub in IRQ mode, IRQs masked.
extern "C" void irqDispatchFromVector(void) { irqDispatch(); }

void platformInstallIrqVector(void) { REG32(BIOS_IRQ_HANDLER_ADDRESS) = (uint32_t)(uintptr_t)&irqVectorStub; }

// BIOS VBlankIntrWait, SWI 05h (in ARM state the number sits in bits 16-23
// of the comment field). It clears the vertical-blank bit of the wait flags
// and halts until the dispatcher has ORed a new one in. The BIOS may change
// r0-r3 and r12.
void swiWaitForVBlank(void) { asm volatile("swi 0x050000" : : : "r0", "r1", "r2", "r3", "r12", "cc", "memory"); }
