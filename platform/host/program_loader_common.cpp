// What both builds' program loading shares (program_loader.cpp maps modules,
// program_loader_emscripten.cpp finds the programs linked in).
#include <stdexcept>

#include "printable_text.h"
#include "program_loader.h"

namespace pixitone::host {

const char* processorName(CpuId cpu) {
  return cpu == CpuId::Arm9 ? "the main processor (arm9)" : "the sound processor (arm7)";
}

void* LoadedProgram::requiredSymbol(const char* name) const {
  void* address = symbol(name);
  if (address == nullptr) {
    throw std::runtime_error(printablePath(path_) + " is not a Pixitone program (no " + name + ")");
  }
  return address;
}

}  // namespace pixitone::host
