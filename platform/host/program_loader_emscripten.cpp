// Program loading for the WebAssembly build. The programs are linked in
// (builtin_programs.h) and an instance of the module holds one copy of each
// program's globals, so each program can start once per instance: a new
// power-on takes a new instance, whose globals start zeroed as the console's
// loader leaves them. A second start in the same instance is refused rather
// than run on used globals.
#include <cstring>
#include <stdexcept>

#include "builtin_programs.h"
#include "program_loader.h"

namespace pixitone::host {

namespace {

const BuiltinProgram* findProgram(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (std::size_t index = 0; index < kBuiltinProgramCount; index++) {
    if (name == kBuiltinPrograms[index].name) return &kBuiltinPrograms[index];
  }
  return nullptr;
}

bool started[8];

}  // namespace

std::shared_ptr<const ProgramImage> ProgramImage::fromFile(const std::string& path, std::optional<CpuId> cpu) {
  const BuiltinProgram* program = findProgram(path);
  if (program == nullptr) {
    std::string known;
    for (std::size_t index = 0; index < kBuiltinProgramCount; index++) {
      known += std::string(index ? ", " : "") + kBuiltinPrograms[index].name;
    }
    throw std::runtime_error("no program " + path + " in this build (it has " + known + ")");
  }
  auto image = std::make_shared<ProgramImage>();
  image->path_ = path;
  image->cpu_ = cpu;
  image->bytes_.assign(program->name, program->name + std::strlen(program->name));
  return image;
}

LoadedProgram::LoadedProgram(const ProgramImage& image) : path_(image.path()) {
  const BuiltinProgram* program = findProgram(image.path());
  if (program == nullptr) throw std::runtime_error("no program " + path_ + " in this build");
  std::size_t index = static_cast<std::size_t>(program - kBuiltinPrograms);
  if (index >= sizeof started / sizeof started[0]) throw std::runtime_error("too many programs in this build");
  if (image.cpu() && *image.cpu() != program->cpu) {
    throw std::runtime_error(path_ + " is built for " + processorName(program->cpu) + ", not " +
                             processorName(*image.cpu()));
  }
  if (started[index]) {
    throw std::runtime_error(path_ + " has already run in this instance; a new power-on needs a new instance");
  }
  started[index] = true;
  handle_ = const_cast<BuiltinProgram*>(program);
}

// The program's globals stay used: the instance cannot start it again.
LoadedProgram::~LoadedProgram() = default;

void* LoadedProgram::symbol(const char* name) const {
  const auto* program = static_cast<const BuiltinProgram*>(handle_);
  if (std::strcmp(name, PIXITONE_PROGRAM_ATTACH) == 0) return reinterpret_cast<void*>(program->attach);
  if (std::strcmp(name, PIXITONE_PROGRAM_START) == 0) return reinterpret_cast<void*>(program->start);
  if (std::strcmp(name, PIXITONE_PROGRAM_DISPATCH_IRQ) == 0) return reinterpret_cast<void*>(program->dispatchIrq);
  if (std::strcmp(name, PIXITONE_PROGRAM_CPU) == 0) return const_cast<char*>(cpuName(program->cpu));
  return nullptr;
}

}  // namespace pixitone::host
