// The boundary between the simulated machine and a program loaded into it.
// Each program (with the platform services it links) is a loadable module
// that exports these functions; the machine hands it the bus of the
// processor it runs on.
#pragma once

#include <stdint.h>

// A register's own entry points, for an access by its name (one that
// covers the whole register).
struct HostRegisterEntry {
  uint32_t (*read)(void* context);
  void (*write)(void* context, uint32_t value);
};

// One entry point per access width, so that the machine's side of each knows
// the width it serves, and one pair per register of the register map
// (io_map.h), indexed by ds_io::RegisterIndex.
struct HostCpuBus {
  void* context;
  uint32_t (*read8)(void* context, uint32_t address);
  uint32_t (*read16)(void* context, uint32_t address);
  uint32_t (*read32)(void* context, uint32_t address);
  void (*write8)(void* context, uint32_t address, uint32_t value);
  void (*write16)(void* context, uint32_t address, uint32_t value);
  void (*write32)(void* context, uint32_t address, uint32_t value);
  void* (*pointer)(void* context, uint32_t address);
  void (*halt)(void* context);
  const HostRegisterEntry* registers;
};

extern "C" {
// Attaches the processor's bus before anything else runs.
typedef void (*PixitoneProgramAttach)(const HostCpuBus* bus);
// The console's start-up code: power control, then the program's main.
typedef void (*PixitoneProgramStart)(void);
// The interrupt vector: the platform's dispatcher.
typedef void (*PixitoneProgramDispatchIrq)(void);
}

#define PIXITONE_PROGRAM_ATTACH "pixitoneProgramAttach"
#define PIXITONE_PROGRAM_START "pixitoneProgramStart"
#define PIXITONE_PROGRAM_DISPATCH_IRQ "pixitoneProgramDispatchIrq"
