#include "demo.h"

#include <filesystem>
#include <iostream>

#include "audio_writer.h"
#include "input_script.h"
#include "output_file.h"
#include "progress.h"

namespace pixitone {

int renderDemo(const ProgramPaths& programs, const std::string& wavPath, const std::string& audioPath,
               const std::string& pngPath) {
  if (wavPath.empty() && audioPath.empty()) throw UsageError("the demo needs --wav FILE or --audio FILE for its sound");
  for (const auto& [option, path] : {std::pair{"--wav", wavPath}, std::pair{"--audio", audioPath}}) {
    if (!path.empty() && !isDiscardingOutput(path) && outputIdentity(path) == outputIdentity(pngPath)) {
      throw UsageError(std::string(option) + " and --png both write " + printablePath(path) +
                       "; give each output its own file");
    }
  }
  // By the demo's own option names (the run itself knows the picture as a
  // --shot).
  const std::vector<NamedFile> inputs = {{"--arm9", programs.arm9}, {"--arm7", programs.arm7}};
  for (const auto& [option, path] : {std::pair{"--wav", wavPath}, {"--audio", audioPath}, {"--png", pngPath}}) {
    if (!path.empty()) refuseOutputOntoInputs({option, path}, inputs);
  }
  InputScript script = parseScript(kDemoScript, "demo");
  RunOptions options;
  options.programs = programs;
  options.wav = wavPath;
  if (!audioPath.empty()) options.outputs.push_back(audioRunOutput(audioPath, std::nullopt, 0));
  options.progress = terminalRunProgress("demo");
  options.shots[kDemoShotFrame] = pngPath;
  runHeadless(script, options);
  std::string sound;
  for (const std::string& path : {wavPath, audioPath}) {
    if (!path.empty()) sound += printablePath(std::filesystem::absolute(path).string()) + " and ";
  }
  std::cout << "pixitone: demo rendered to " << sound << printablePath(std::filesystem::absolute(pngPath).string())
            << "\n";
  return 0;
}

}  // namespace pixitone
