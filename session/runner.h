// Runs an input script on a freshly booted machine without a window and
// writes what was asked for: screenshots, console text, the command pairs
// the sound processor received, the register writes, and the sound. The
// pairs, writes and sound are streamed to their files frame by frame, so
// memory stays flat however long the run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fifo_pairs.h"
#include "input_script.h"
#include "instrument_state.h"
#include "machine.h"
#include "output_file.h"
#include "program_paths.h"
#include "run_error.h"

namespace pixitone {

// An output fed frame by frame that the front end adds to a run: the sound
// in another format (audio_writer.h), a piano roll (piano_roll.h). The
// runner checks its path with the others, opens it once every check has
// passed, and finishes it after the last frame; whatever is thrown, an
// output that did not finish leaves nothing behind.
class RunOutput {
 public:
  virtual ~RunOutput() = default;
  virtual std::string option() const = 0;  // "--audio", for messages
  virtual std::string path() const = 0;
  virtual bool needsSound() const { return false; }
  virtual bool needsPairs() const { return false; }
  // Before anything runs: throws UsageError for a run it cannot hold.
  virtual void check(uint32_t framesWritten) const {}
  virtual void open() = 0;
  // After each frame from power-on (an output written from --from on keeps
  // that frame itself; a roll follows the channels before it): its sound,
  // its pairs (when asked for) and the instrument state after it.
  virtual void frame(uint32_t frame, std::span<const int16_t> sound, const std::vector<FifoPair>& pairs,
                     const PixitoneInstrumentState& state) = 0;
  virtual void finish() = 0;
};

// Told how far a run is (progress.h draws it on a terminal).
class RunProgress {
 public:
  virtual ~RunProgress() = default;
  virtual void update(uint32_t done, uint32_t total) = 0;
  // The run ended, finished or not.
  virtual void end() = 0;
};

struct RunOptions {
  ProgramPaths programs;
  // What the run reads besides the programs (the script, as SCRIPT): no
  // output may replace one of these or a program.
  std::vector<NamedFile> inputs;
  std::optional<uint32_t> frames;  // default: last event frame + 60
  // The first frame whose sound, command pairs and register writes go into
  // --wav, --audio, --fifo, --trace and --roll (the run itself always starts
  // at power-on).
  uint32_t from = 0;
  std::string png;  // both screens at the end
  std::map<uint32_t, std::string> shots;
  std::map<uint32_t, std::string> consoles;
  std::string fifo;
  std::string trace;
  std::string wav;
  std::string midi;  // a Standard MIDI File of what the programs played
  std::vector<std::shared_ptr<RunOutput>> outputs;
  std::shared_ptr<RunProgress> progress;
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
