// Runs an input script on a freshly booted machine without a window and
// writes what was asked for: screenshots, console text, the command pairs
// the sound processor received, the register writes, and the sound. The
// pairs, writes and sound are streamed to their files frame by frame, so
// memory stays flat however long the run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "fifo_pairs.h"
#include "input_script.h"
#include "machine.h"
#include "program_paths.h"
#include "run_error.h"

namespace pixitone {

struct RunOptions {
  ProgramPaths programs;
  std::optional<uint32_t> frames;  // default: last event frame + 60
  // The first frame whose sound, command pairs and register writes go into
  // --wav, --fifo and --trace (the run itself always starts at power-on).
  uint32_t from = 0;
  std::string png;  // both screens at the end
  std::map<uint32_t, std::string> shots;
  std::map<uint32_t, std::string> consoles;
  std::string fifo;
  std::string trace;
  std::string wav;
  std::string midi;  // a Standard MIDI File of what the programs played
};

// The most sound a run can write to a WAV file (its sizes are 32-bit):
// about 6 hours 12 minutes.
uint32_t maxWavFrames();

// Boots a machine with the programs and runs the script; returns after
// writing every output. Every option and output is checked before anything
// runs. Throws RunError, Interrupted (SIGINT or SIGTERM, once catchInterrupts
// is in force) or std::runtime_error from the machine; whatever is thrown,
// no unfinished output is left behind.
void runHeadless(const InputScript& script, const RunOptions& options);

// Output formats, shared with the desktop player and the tests.
std::string formatFifo(const std::vector<FifoPair>& pairs);
std::string formatConsole(const std::array<std::string, 24>& rows);
// Both screens stacked, upper on top, as 256x384 RGB.
std::vector<uint8_t> stackedScreens(const host::Screens& screens);
void writeScreensPng(const std::string& path, const host::Screens& screens);
void writeTextFile(const std::string& path, const std::string& text);

}  // namespace pixitone
