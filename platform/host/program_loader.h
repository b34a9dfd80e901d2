// Loads a program module afresh: every load maps a private copy, so globals
// and statics start zeroed on every power-on, as on the console.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpu_id.h"

namespace pixitone::host {

// Every module exports this symbol, a string naming the processor it is
// built for ("arm9" or "arm7").
#define PIXITONE_PROGRAM_CPU "pixitoneProgramCpu"

// How messages name a processor: "the main processor (arm9)" or "the sound
// processor (arm7)".
const char* processorName(CpuId cpu);

class ProgramImage {
 public:
  // The largest module read (256 MiB).
  static constexpr std::size_t kMaxBytes = 256u << 20;
  // Reads the module file; throws std::runtime_error with a clear message.
  // Given a processor, loading the image refuses a module built for the
  // other one.
  static std::shared_ptr<const ProgramImage> fromFile(const std::string& path, std::optional<CpuId> cpu = std::nullopt);
  const std::string& path() const { return path_; }
  const std::vector<char>& bytes() const { return bytes_; }
  std::optional<CpuId> cpu() const { return cpu_; }

 private:
  std::string path_;
  std::vector<char> bytes_;
  std::optional<CpuId> cpu_;
};

class LoadedProgram {
 public:
  // Maps a private copy of the image. Throws std::runtime_error if it
  // cannot be loaded or is built for another processor than the image asks
  // for; its constructors have run by then (it is code the user chose).
  explicit LoadedProgram(const ProgramImage& image);
  LoadedProgram(const LoadedProgram&) = delete;
  LoadedProgram& operator=(const LoadedProgram&) = delete;
  ~LoadedProgram();

  // A symbol of this copy, or nullptr.
  void* symbol(const char* name) const;
  // A symbol that must exist; throws naming the module otherwise.
  void* requiredSymbol(const char* name) const;

 private:
  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace pixitone::host
