// The machine behind the window and everything it was given. The
// simulation is deterministic, so the input since power-on is the whole
// state of the instrument: the session keeps it, saves it as an input
// script (the format `pixitone run` reads), and opens a saved one by
// replaying it at full speed before live play goes on from where it ended.
// A take is a stretch of the session: its sound, and a script made of the
// session's input since power-on with the take's first frame, which the
// headless runner replays to the same sound with `--from FIRST`.
// Short presses are held until the programs have seen them (TapLatch).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input_script.h"
#include "instrument_state.h"
#include "machine.h"
#include "runner.h"

namespace pixitone {

// The events that turn one input into the next, in effect from a scanline
// of a frame.
void appendInputEvents(std::vector<ScriptEvent>& events, uint32_t frame, const host::InputState& before,
                       const host::InputState& after, int scanline = 0);

// Presses shorter than a frame would fall between the programs' looks at
// the input and never reach them. A button that went down is held for a
// whole frame's scanlines from the next line that runs (the main processor
// reads the buttons once in every pass); a touch is held until a frame's
// live tone shows the touch relay accepted a sample, at most
// kMaxTouchFrames frames. Longer holds are unchanged.
class TapLatch {
 public:
  static constexpr int kMaxTouchFrames = 8;
  // Every change of the window's input, as it happens.
  void observe(const host::InputState& live);
  // The input for the next scanlines that run.
  host::InputState forFrame(const host::InputState& live) const;
  // After `lines` scanlines ran on it; `touchSeen` when they ended a frame:
  // its live tone was not silence.
  void linesRan(int lines, std::optional<bool> touchSeen);
  // After a whole frame ran on it.
  void frameRan(bool touchSeen) { linesRan(host::Machine::kLinesPerFrame, touchSeen); }
  void clear() { *this = TapLatch{}; }

 private:
  host::InputState last_;
  uint16_t pendingButtons_ = 0;
  int buttonLines_ = 0;  // scanlines run since the pending buttons went down
  std::optional<host::InputState> pendingTouch_;
  int touchLines_ = 0;
};

struct Take {
  std::vector<ScriptEvent> events;  // the session's input from power-on
  uint32_t first = 0;               // the take's first frame
  uint32_t end = 0;                 // frames run from power-on at the stop
  std::vector<int16_t> audio;       // frames first..end-1, 48 kHz stereo
};

class Session {
 public:
  // Reads both programs and powers on; throws std::runtime_error.
  explicit Session(const ProgramPaths& programs);

  // Fresh copies of both programs, frame 0, no input yet; ends a replay
  // and drops a take in progress.
  void powerOn();
  // Powers on and replays the script from frame 0 until `frames` frames
  // have run (at least its last event's frame + 1); live input after that.
  void open(InputScript script, uint32_t frames = 0);
  bool replaying() const { return replay_.has_value(); }
  uint32_t replayEnd() const { return replay_ ? replay_->end : 0; }

  // Runs the rest of the current frame and returns its sound. `live` is the
  // window's input, ignored while a replay lasts.
  std::vector<int16_t> runFrame(const host::InputState& live);
  // Runs up to `lines` scanlines, never past the current frame's end, and
  // returns their sound; `live` is in effect from the first of them and
  // recorded with its frame and scanline. A replay runs whole frames.
  std::vector<int16_t> runLines(const host::InputState& live, int lines);

  // A take starts with the next frame that begins.
  void startTake();
  bool taking() const { return take_.has_value(); }
  uint32_t takeFirst() const { return take_ ? take_->first : 0; }
  Take stopTake();

  // The session's input since power-on, as a script that opens again.
  std::string scriptText() const;
  const std::vector<ScriptEvent>& events() const { return events_; }

  const host::Machine& machine() const { return *machine_; }
  // Both screens as the last whole frame left them: the machine runs in
  // blocks of scanlines, and a picture taken inside a frame would show it
  // half drawn.
  const host::Screens& screens() const { return screens_; }
  const PixitoneInstrumentState& instrument() const { return instrument_; }
  // The input the machine has now.
  const host::InputState& input() const { return machine_->input(); }
  // Frames run since the last power-on.
  uint32_t frame() const { return machine_->frame(); }
  // The scanline of the current frame that runs next.
  int line() const { return machine_->line(); }

 private:
  struct Replay {
    InputScript script;
    std::size_t nextEvent = 0;
    host::InputState input;
    uint32_t end = 0;
  };

  std::shared_ptr<const host::ProgramImage> arm9_;
  std::shared_ptr<const host::ProgramImage> arm7_;
  std::unique_ptr<host::Machine> machine_;
  std::optional<Replay> replay_;
  std::vector<ScriptEvent> events_;
  host::InputState loggedInput_;
  std::optional<Take> take_;
  std::size_t takeFrameSamples_ = 0;  // the take's sound of whole frames
  PixitoneInstrumentState instrument_{};
  host::Screens screens_;

  void frameEnded();
  std::vector<int16_t> takeSound(uint32_t frame);
};

// A saved session: its script and the frames it ran. Throws ScriptError
// ("FILE:LINE: ...") for a file that cannot be read or parsed.
struct SavedSession {
  InputScript script;
  uint32_t frames = 0;
};
SavedSession loadSession(const std::string& path);
// Writes the session's script; throws RunError.
void saveSession(const Session& session, const std::string& path);

// Writes the take as BASE.script and BASE.wav; throws RunError.
void writeTake(const Take& take, const std::string& scriptPath, const std::string& wavPath);

}  // namespace pixitone
