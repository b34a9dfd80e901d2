// The simulated machine's side of register and memory access. Each program
// is loaded with its own processor's bus attached (see program_abi.h); these
// functions forward to it. Only the host build includes this header.
#pragma once

#include <stdint.h>

#include "program_abi.h"

// One function per access width (8, 16 and 32 bits).
uint32_t hostBusRead8(uint32_t address);
uint32_t hostBusRead16(uint32_t address);
uint32_t hostBusRead32(uint32_t address);
void hostBusWrite8(uint32_t address, uint32_t value);
void hostBusWrite16(uint32_t address, uint32_t value);
void hostBusWrite32(uint32_t address, uint32_t value);

// The bus of the processor this program runs on, attached before the
// program starts.
extern HostCpuBus hostAttachedBus __attribute__((visibility("hidden")));

// A whole register by its place in the register map (ds_io::RegisterIndex):
// the same access as one of its width at its address. Inline, so that each
// place in a program that names a register calls that register's entry.
inline uint32_t hostRegisterRead(unsigned index) {
  return hostAttachedBus.registers[index].read(hostAttachedBus.context);
}
inline void hostRegisterWrite(unsigned index, uint32_t value) {
  hostAttachedBus.registers[index].write(hostAttachedBus.context, value);
}
void* hostMemoryPointer(uint32_t address);
// Halts the processor until an interrupt is pending, then returns so that the
// caller's BIOS-style wait loop can check its flags.
void hostHalt();
