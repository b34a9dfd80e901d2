// Programs linked into the executable itself, for targets that cannot load
// a module at run time (WebAssembly): each program, with its own copy of the
// platform services, is compiled inside a namespace of its own, and the build
// generates this table of its entry points.
#pragma once

#include <cstddef>

#include "cpu_id.h"
#include "program_abi.h"

namespace pixitone::host {

struct BuiltinProgram {
  const char* name;  // the module's file name in the native build
  CpuId cpu;         // the processor it is built for
  PixitoneProgramAttach attach;
  PixitoneProgramStart start;
  PixitoneProgramDispatchIrq dispatchIrq;
};

extern const BuiltinProgram kBuiltinPrograms[];
extern const std::size_t kBuiltinProgramCount;

}  // namespace pixitone::host
