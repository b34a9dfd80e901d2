// The headless runner's own loop over the machine: a script applied frame by
// frame (stylus held on a note, L pressed once for the drone), input set only
// when it changes, and the sound either rendered and drained every frame or
// not synthesised at all. No trace and no FIFO log are kept.
#pragma once

#include <string>

#include "input_script.h"
#include "machine.h"

namespace pixitone::bench {

inline std::string program(const char* name) { return std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-" + name + ".so"; }

inline const char* kStylusAndDrone =
    "1 touch 45 150\n"
    "5 down L\n"
    "8 up L\n";

class RunnerPath {
 public:
  explicit RunnerPath(bool renderAudio)
      : script_(parseScript(kStylusAndDrone, "bench")), machine_(config(renderAudio)) {}

  // One frame as the runner runs it; returns the samples drained.
  std::size_t frame() {
    input_ = script_.apply(machine_.frame(), input_, nextEvent_);
    if (!(input_ == machine_.input())) machine_.setInput(input_);
    machine_.runFrame();
    return machine_.takeAudio().size();
  }

 private:
  static host::MachineConfig config(bool renderAudio) {
    host::MachineConfig config;
    config.arm9 = host::ProgramImage::fromFile(program("arm9"));
    config.arm7 = host::ProgramImage::fromFile(program("arm7"));
    config.recordWrites = false;
    config.renderAudio = renderAudio;
    return config;
  }

  InputScript script_;
  host::Machine machine_;
  host::InputState input_;
  std::size_t nextEvent_ = 0;
};

}  // namespace pixitone::bench
