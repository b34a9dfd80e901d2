// The boundary between the simulated machine and a program loaded into it.
// Each program (with the platform services it links) is a loadable module
// that exports these functions; the machine hands it the bus of the
// processor it runs on.
#pragma once

#include <stdint.h>

// One entry point per access width, so that the machine's side of each knows
// the width it serves.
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
