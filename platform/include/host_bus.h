// The simulated machine's side of register and memory access. Each program
// is loaded with its own processor's bus attached (see program_abi.h); these
// functions forward to it. Only the host build includes this header.
#pragma once

#include <stdint.h>

// One function per access width (8, 16 and 32 bits).
uint32_t hostBusRead8(uint32_t address);
uint32_t hostBusRead16(uint32_t address);
uint32_t hostBusRead32(uint32_t address);
void hostBusWrite8(uint32_t address, uint32_t value);
void hostBusWrite16(uint32_t address, uint32_t value);
void hostBusWrite32(uint32_t address, uint32_t value);
// A whole register by its place in the register map (ds_io::RegisterIndex):
// the same access as one of its width at its address.
uint32_t hostRegisterRead(unsigned index);
void hostRegisterWrite(unsigned index, uint32_t value);
void* hostMemoryPointer(uint32_t address);
// Halts the processor until an interrupt is pending, then returns so that the
// caller's BIOS-style wait loop can check its flags.
void hostHalt();
