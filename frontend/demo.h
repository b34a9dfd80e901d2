// The built-in demo: an input script shipped inside the executable (the same
// text as examples/demo.script), rendered headless to a sound file and a PNG.
#pragma once

#include <string>

#include "runner.h"

namespace pixitone {

extern const char* const kDemoScript;
// The frame whose screens the demo's PNG shows (track B half played).
constexpr uint32_t kDemoShotFrame = 800;

// The sound goes to wavPath (WAV), to audioPath (in the format its name
// ends in), or to both; returns the process exit status.
int renderDemo(const ProgramPaths& programs, const std::string& wavPath, const std::string& audioPath,
               const std::string& pngPath);

}  // namespace pixitone
