#include "demo.h"

#include <filesystem>
#include <iostream>

#include "input_script.h"
#include "output_file.h"

namespace pixitone {

int renderDemo(const ProgramPaths& programs, const std::string& wavPath, const std::string& pngPath) {
  if (!isDiscardingOutput(wavPath) && outputIdentity(wavPath) == outputIdentity(pngPath)) {
    throw UsageError("--wav and --png both write " + wavPath + "; give each output its own file");
  }
  InputScript script = parseScript(kDemoScript, "demo");
  RunOptions options;
  options.programs = programs;
  options.wav = wavPath;
  options.shots[kDemoShotFrame] = pngPath;
  runHeadless(script, options);
  std::cout << "pixitone: demo rendered to " << std::filesystem::absolute(wavPath).string() << " and "
            << std::filesystem::absolute(pngPath).string() << "\n";
  return 0;
}

}  // namespace pixitone
