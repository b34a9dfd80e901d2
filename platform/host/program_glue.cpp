// Linked into every program built for the simulated machine: forwards the
// platform's register and memory access to the attached processor's bus and
// stands in for the console's start-up code and BIOS waits.
#include "bios.h"
#include "host_bus.h"
#include "hw_registers.h"
#include "irq.h"
#include "platform_internal.h"
#include "program_abi.h"

// A copy of the attached bus, so that an access loads its entry point and
// context from here directly.
HostCpuBus hostAttachedBus;

uint32_t hostBusRead8(uint32_t address) { return hostAttachedBus.read8(hostAttachedBus.context, address); }
uint32_t hostBusRead16(uint32_t address) { return hostAttachedBus.read16(hostAttachedBus.context, address); }
uint32_t hostBusRead32(uint32_t address) { return hostAttachedBus.read32(hostAttachedBus.context, address); }
void hostBusWrite8(uint32_t address, uint32_t value) {
  hostAttachedBus.write8(hostAttachedBus.context, address, value);
}
void hostBusWrite16(uint32_t address, uint32_t value) {
  hostAttachedBus.write16(hostAttachedBus.context, address, value);
}
void hostBusWrite32(uint32_t address, uint32_t value) {
  hostAttachedBus.write32(hostAttachedBus.context, address, value);
}

void* hostMemoryPointer(uint32_t address) { return hostAttachedBus.pointer(hostAttachedBus.context, address); }

void hostHalt() { hostAttachedBus.halt(hostAttachedBus.context); }

// The simulated processor calls irqDispatch itself when an interrupt is due.
void platformInstallIrqVector(void) {}

// BIOS VBlankIntrWait: drop an old vertical-blank flag, then halt until the
// dispatcher records a new one. (The BIOS also forces IME on; the machine's
// halt does the same.)
void swiWaitForVBlank(void) {
  volatile uint32_t* flags = biosIrqFlags();
  *flags = *flags & ~IRQ_VBLANK;
  do {
    hostHalt();
  } while ((*flags & IRQ_VBLANK) == 0);
  *flags = *flags & ~IRQ_VBLANK;
}

#if defined(PIXITONE_CPU_ARM9)
int pixitoneProgramMain();
#else
int pixitoneProgramMain(int argc, char** argv);
#endif

// Which processor this module is built for; the loader refuses a module
// offered to the other one.
extern "C" {
__attribute__((visibility("default"))) extern const char pixitoneProgramCpu[];
}
#if defined(PIXITONE_CPU_ARM9)
const char pixitoneProgramCpu[] = "arm9";
#else
const char pixitoneProgramCpu[] = "arm7";
#endif

extern "C" __attribute__((visibility("default"))) void pixitoneProgramAttach(const HostCpuBus* bus) {
  hostAttachedBus = *bus;
}

extern "C" __attribute__((visibility("default"))) void pixitoneProgramStart(void) {
#if defined(PIXITONE_CPU_ARM9)
  // Both screens and both 2D engines on, main engine on the upper screen.
  REG_POWCNT = 0x8203;
  pixitoneProgramMain();
#else
  REG_POWCNT = 0x0001;  // sound speakers on
  static char programName[] = "arm7";
  static char* arguments[] = {programName, nullptr};
  pixitoneProgramMain(1, arguments);
#endif
  // A program that returns stops its processor, as an endless loop would.
  for (;;) {
    hostHalt();
  }
}

extern "C" __attribute__((visibility("default"))) void pixitoneProgramDispatchIrq(void) { irqDispatch(); }
