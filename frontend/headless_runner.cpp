#include "headless_runner.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host_paths.h"
#include "png_writer.h"
#include "wav_writer.h"

namespace pixitone {

ProgramPaths defaultProgramPaths() {
  std::filesystem::path directory = host::executableFolder();
  return {(directory / "pixitone-arm9.so").string(), (directory / "pixitone-arm7.so").string()};
}

std::string formatTrace(const std::vector<host::RegisterWrite>& writes) {
  std::string text;
  char line[96];
  for (const auto& write : writes) {
    std::snprintf(line, sizeof line, "%" PRIu32 " %u %s 0x%08" PRIX32 " %u 0x%" PRIX32 "\n", write.frame,
                  static_cast<unsigned>(write.line), host::cpuName(write.cpu), write.address,
                  static_cast<unsigned>(write.width), write.value);
    text += line;
  }
  return text;
}

std::string formatFifo(const std::vector<host::FifoPair>& pairs) {
  std::string text;
  char line[64];
  for (const auto& pair : pairs) {
    std::snprintf(line, sizeof line, "%" PRIu32 " %" PRIu32 " %" PRId32 "\n", pair.frame, pair.code,
                  static_cast<int32_t>(pair.content));
    text += line;
  }
  return text;
}

std::string formatConsole(const std::array<std::string, 24>& rows) {
  std::string text;
  for (const auto& row : rows) text += row + "\n";
  return text;
}

std::vector<uint8_t> stackedScreens(const host::Screens& screens) {
  constexpr std::size_t kScreenBytes = host::kScreenWidth * host::kScreenHeight * 3;
  std::vector<uint8_t> rgb(2 * kScreenBytes);
  host::toRgb888(screens.upper, rgb.data());
  host::toRgb888(screens.lower, rgb.data() + kScreenBytes);
  return rgb;
}

void writeScreensPng(const std::string& path, const host::Screens& screens) {
  std::vector<uint8_t> rgb = stackedScreens(screens);
  std::string error;
  if (!writePng(path, host::kScreenWidth, 2 * host::kScreenHeight, rgb.data(), &error)) {
    throw RunError(error);
  }
}

void writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) throw RunError("cannot write " + path);
}

namespace {

// Fails before anything runs if an output cannot be created.
void checkWritable(const std::string& path) {
  if (path.empty()) return;
  if (std::filesystem::is_directory(path)) throw RunError("cannot write " + path + ": it is a directory");
  bool existed = std::filesystem::exists(path);
  std::ofstream probe(path, std::ios::binary | std::ios::app);
  if (!probe) throw RunError("cannot write " + path);
  probe.close();
  if (!existed) std::filesystem::remove(path);
}

}  // namespace

void runHeadless(const InputScript& script, const RunOptions& options) {
  uint32_t frames = options.frames ? *options.frames : script.lastFrame().value_or(0) + 60;
  for (const auto& [frame, path] : options.shots) {
    if (frame >= frames) {
      throw RunError("--shot " + std::to_string(frame) + " is past the last frame (" + std::to_string(frames - 1) +
                     ")");
    }
  }
  for (const auto& [frame, path] : options.consoles) {
    if (frame >= frames) {
      throw RunError("--console " + std::to_string(frame) + " is past the last frame (" +
                     std::to_string(frames - 1) + ")");
    }
  }
  for (const std::string* path : {&options.png, &options.fifo, &options.trace, &options.wav}) checkWritable(*path);
  for (const auto& [frame, path] : options.shots) checkWritable(path);
  for (const auto& [frame, path] : options.consoles) checkWritable(path);

  host::MachineConfig config;
  config.arm9 = host::ProgramImage::fromFile(options.programs.arm9);
  config.arm7 = host::ProgramImage::fromFile(options.programs.arm7);
  config.recordWrites = !options.trace.empty();
  host::Machine machine(config);

  host::InputState input;
  std::size_t nextEvent = 0;
  for (uint32_t frame = 0; frame < frames; frame++) {
    input = script.apply(frame, input, nextEvent);
    if (!(input == machine.input())) machine.setInput(input);
    machine.runFrame();
    if (auto shot = options.shots.find(frame); shot != options.shots.end()) {
      writeScreensPng(shot->second, machine.screens());
    }
    if (auto console = options.consoles.find(frame); console != options.consoles.end()) {
      writeTextFile(console->second, formatConsole(machine.consoleText()));
    }
  }
  if (!options.png.empty()) writeScreensPng(options.png, machine.screens());
  if (!options.fifo.empty()) writeTextFile(options.fifo, formatFifo(machine.fifoPairs()));
  if (!options.trace.empty()) writeTextFile(options.trace, formatTrace(machine.writes()));
  if (!options.wav.empty()) {
    std::string error;
    if (!writeWav(options.wav, machine.audio(), host::Psg::kSampleRate, &error)) throw RunError(error);
  }
}

}  // namespace pixitone
