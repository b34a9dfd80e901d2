// Where the dispatcher leaves acknowledged interrupts for the BIOS waits.
#include "bios.h"

#include "hw_registers.h"

// The word sits in memory that never moves while the program runs, so the
// pointer is looked up once.
volatile uint32_t* biosIrqFlags(void) {
  static volatile uint32_t* flags;
  if (flags == 0) {
#if defined(PIXITONE_CPU_ARM9)
    // The end of the data TCM, which the start-up code maps at 0x0B000000.
    flags = dsPointer<volatile uint32_t>(0x0B003FF8u);
#else
    flags = dsPointer<volatile uint32_t>(0x0380FFF8u);
#endif
  }
  return flags;
}
