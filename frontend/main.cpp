// pixitone: the desktop program. Runs the two console programs on the
// simulated DS, headless from an input script or (see player) in a window.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "demo.h"
#include "headless_runner.h"
#include "input_script.h"
#include "jpeg_command.h"
#include "player.h"

namespace {

constexpr int kExitBadInput = 2;

// "FRAME=FILE" pairs of --shot and --console.
std::map<uint32_t, std::string> parseFramePaths(const std::vector<std::string>& values, const std::string& option) {
  std::map<uint32_t, std::string> result;
  for (const auto& value : values) {
    auto equals = value.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
      throw pixitone::RunError(option + " expects FRAME=FILE, got \"" + value + "\"");
    }
    std::string frameText = value.substr(0, equals);
    if (frameText.find_first_not_of("0123456789") != std::string::npos || frameText.size() > 9) {
      throw pixitone::RunError(option + " expects a frame number, got \"" + frameText + "\"");
    }
    result[static_cast<uint32_t>(std::stoul(frameText))] = value.substr(equals + 1);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Pixitone: a touch-screen instrument for the Nintendo DS, on a simulated DS"};
  app.require_subcommand(0, 1);
  pixitone::ProgramPaths programs = pixitone::defaultProgramPaths();
  app.add_option("--arm9", programs.arm9, "main processor program (module)");
  app.add_option("--arm7", programs.arm7, "sound processor program (module)");

  std::string scriptPath;
  pixitone::RunOptions runOptions;
  std::vector<std::string> shotValues, consoleValues;
  auto* run = app.add_subcommand("run", "play an input script headless and write the outputs");
  run->add_option("SCRIPT", scriptPath, "input script")->required();
  run->add_option("--frames", runOptions.frames, "frames to run (default: last event + 60)");
  run->add_option("--png", runOptions.png, "both screens at the end, upper on top");
  run->add_option("--shot", shotValues, "FRAME=FILE: both screens at the end of a frame (repeatable)");
  run->add_option("--console", consoleValues, "FRAME=FILE: the upper screen's text rows (repeatable)");
  run->add_option("--fifo", runOptions.fifo, "command pairs the sound processor received");
  run->add_option("--trace", runOptions.trace, "register writes of both processors");
  run->add_option("--wav", runOptions.wav, "the sound, 48 kHz stereo");

  std::string demoWav, demoPng;
  auto* demo = app.add_subcommand("demo", "render the built-in demo headless");
  demo->add_option("--wav", demoWav, "sound output")->required();
  demo->add_option("--png", demoPng, "both screens mid-playback")->required();

  auto* jpeg = app.add_subcommand("jpeg", "decode a JPEG with Pixitone's decoder and write a PNG");
  jpeg->prefix_command();  // runJpegCommand parses its own arguments
  jpeg->footer(jpegCommandUsage());

  pixitone::PlayerOptions playerOptions;
  auto* play = app.add_subcommand("play", "play in a window with sound (the default)");
  play->add_option("--scale", playerOptions.scale, "integer scale of the screens")->check(CLI::Range(1, 8));
  play->add_option("--script", playerOptions.script, "replay an input script in the window");
  play->add_flag("--fullscreen", playerOptions.fullscreen, "start in full screen");
  play->add_option("--output-dir", playerOptions.outputDir, "folder for screenshots and recordings (default: .)");
  play->add_option("--stats", playerOptions.statsPath, "write frame timing statistics to this file");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : kExitBadInput;
  }

  try {
    if (*run) {
      runOptions.programs = programs;
      runOptions.shots = parseFramePaths(shotValues, "--shot");
      runOptions.consoles = parseFramePaths(consoleValues, "--console");
      pixitone::InputScript script = pixitone::loadScript(scriptPath);
      pixitone::runHeadless(script, runOptions);
      return 0;
    }
    if (*demo) {
      return pixitone::renderDemo(programs, demoWav, demoPng);
    }
    if (*jpeg) {
      return runJpegCommand(jpeg->remaining());
    }
    playerOptions.programs = programs;
    return pixitone::runPlayer(playerOptions);
  } catch (const pixitone::ScriptError& error) {
    std::cerr << error.what() << "\n";
    return kExitBadInput;
  } catch (const pixitone::RunError& error) {
    std::cerr << "pixitone: " << error.what() << "\n";
    return kExitBadInput;
  } catch (const std::exception& error) {
    std::cerr << "pixitone: " << error.what() << "\n";
    return 1;
  }
}
