// The session core: a booted machine and everything it was given. The
// simulation is deterministic, so the input since power-on is the whole
// state of the instrument: the session keeps it as script events, replays
// a saved one at full speed before live input goes on from where it ended,
// pairs the FIFO words the sound processor takes into commands, follows
// the instrument's state from them, and cuts takes out of it. The desktop
// player, the headless runner and the page all run the machine through
// this class, so the same input gives the same bytes everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fifo_pairs.h"
#include "input_script.h"
#include "instrument_state.h"
#include "machine.h"
#include "midi_translation.h"
#include "output_file.h"
#include "program_paths.h"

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
  // Every change of the front end's input, as it happens.
  void observe(const host::InputState& live);
  // The input for the next scanlines that run.
  host::InputState forFrame(const host::InputState& live) const;
  // After `lines` scanlines ran on it; `touchSeen` when they ended a frame:
  // its live tone was not silence.
  void linesRan(int lines, std::optional<bool> touchSeen);
  void clear() { *this = TapLatch{}; }

 private:
  host::InputState last_;
  uint16_t pendingButtons_ = 0;
  int buttonLines_ = 0;  // scanlines run since the pending buttons went down
  std::optional<host::InputState> pendingTouch_;
  int touchLines_ = 0;
};

struct Take {
  std::vector<ScriptEvent> events;      // the session's input from power-on
  uint32_t first = 0;                   // the take's first frame
  uint32_t end = 0;                     // frames run from power-on at the stop
  std::vector<int16_t> audio;           // frames first..end-1, 48 kHz stereo
  std::vector<midi::MidiMessage> midi;  // what played in those frames, from the notes sounding at the first
};

struct SessionOptions {
  bool renderAudio = true;    // false: no sound is synthesised (runs without --wav)
  bool recordWrites = false;  // the machine's register writes, for traces
  bool pairFifo = true;       // false: no command pairs, no instrument state
  bool keepEvents = true;     // the input log (the runner replays a script it already has)
  bool replaySound = true;    // false: a replay's sound is dropped (one nobody hears); the sound after it is the same
};

// Told of every event the session's input log gains and of every frame that
// ends; the durable session file is one.
class SessionListener {
 public:
  virtual void powerOn() {}
  // An opened session: all of its events, before any of them runs.
  virtual void opened(const std::vector<ScriptEvent>& events, uint32_t frames) {}
  virtual void event(const ScriptEvent& event) {}
  // After frame `frame` ran; its pairs are session.framePairs().
  virtual void frameEnded(uint32_t frame) {}

 protected:
  ~SessionListener() = default;
};

class Session {
 public:
  // Reads both programs and powers on; throws std::runtime_error.
  explicit Session(const ProgramPaths& programs, SessionOptions options = {});
  Session(std::shared_ptr<const host::ProgramImage> arm9, std::shared_ptr<const host::ProgramImage> arm7,
          SessionOptions options = {});

  void setListener(SessionListener* listener) { listener_ = listener; }

  // Fresh copies of both programs, frame 0, no input yet; ends a replay
  // and drops a take in progress.
  void powerOn();
  // Powers on and replays the script from frame 0 until `frames` frames
  // have run (at least its last event's frame + 1); live input after that.
  // The whole script is the session's input at once: saving it during the
  // replay keeps every event of it.
  void open(InputScript script, uint32_t frames = 0);
  bool replaying() const { return replay_.has_value(); }
  // Ends a replay at the current frame: live input goes on from here, and
  // the input log keeps only the events that ran.
  void stopReplay();
  uint32_t replayEnd() const { return replay_ ? replay_->end : 0; }
  // The frames the session has: run so far, or the replay's end while one lasts.
  uint32_t length() const { return replay_ ? std::max(replay_->end, frame()) : frame(); }

  // The front end's stylus, buttons and lid, at every change: in effect
  // from the next scanline that runs, ignored while a replay lasts. Presses
  // shorter than a frame are held until the programs have seen them.
  void setInput(const host::InputState& live);
  const host::InputState& liveInput() const { return live_; }
  // The input the next scanlines run on: the live input with what the tap
  // latch holds, a drag's move waiting for the frame's start.
  host::InputState nextInput() const;

  // Runs the rest of the current frame and returns its sound, which stays
  // valid until the next call that runs the machine.
  std::span<const int16_t> runFrame() { return runLines(host::Machine::kLinesPerFrame); }
  // Runs up to `lines` scanlines, never past the current frame's end, and
  // returns their sound; the input is recorded with its frame and scanline.
  // A replay runs whole frames. A touch that only moves takes effect at
  // the next frame's start, so that a drag adds at most one event a frame.
  std::span<const int16_t> runLines(int lines);
  // Runs whole frames of the replay until it ends or `frames` have run.
  void runReplay(uint32_t frames);

  // A take starts with the next frame that begins.
  void startTake();
  bool taking() const { return take_.has_value(); }
  uint32_t takeFirst() const { return take_ ? take_->first : 0; }
  Take stopTake();

  // The session's input since power-on, as a script that opens again:
  // sessionHeader(length()), then the lines of scriptLines(0).
  std::string scriptText() const;
  // The lines of the input log's events from `firstEvent` on, for front
  // ends that keep the text as it grows.
  std::string scriptLines(std::size_t firstEvent) const;
  const std::vector<ScriptEvent>& events() const { return events_; }

  const host::Machine& machine() const { return *machine_; }
  host::Machine& machine() { return *machine_; }
  // Both screens as the last whole frame left them: the machine runs in
  // blocks of scanlines, and a picture taken inside a frame would show it
  // half drawn.
  const host::Screens& screens() const;
  // The command pairs of the frame that ended last.
  const std::vector<FifoPair>& framePairs() const { return pairing_.pairs(); }
  // The MIDI messages of those pairs (midi_translation.h).
  const std::vector<midi::MidiMessage>& frameMidi() const { return frameMidi_; }
  // Note-ons for everything that sounds now, for a MIDI stream joining here.
  void soundingMidi(std::vector<midi::MidiMessage>& out) const { midi_.sounding(frame(), out); }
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
  SessionOptions options_;
  std::unique_ptr<host::Machine> machine_;
  FifoPairing pairing_;
  SessionListener* listener_ = nullptr;
  std::optional<Replay> replay_;
  host::InputState live_;
  TapLatch latch_;
  std::vector<ScriptEvent> events_;
  host::InputState loggedInput_;
  std::optional<Take> take_;
  std::size_t takeFrameSamples_ = 0;  // the take's sound of whole frames
  PixitoneInstrumentState instrument_{};
  midi::Translation midi_;
  std::vector<midi::MidiMessage> frameMidi_;
  std::vector<int16_t> sound_;
  std::vector<uint32_t> pairWords_;
  mutable host::Screens screens_;
  mutable bool screensStale_ = false;
  bool pairsOfEndedFrame_ = false;  // framePairs() holds an ended frame's pairs

  void beginRun();
  void runReplayFrame();
  void frameEnded();
  void takeSound(uint32_t frame);
};

// A saved session: its script and the frames it ran. Throws ScriptError
// ("FILE:LINE: ...") for a file that cannot be read or parsed.
struct SavedSession {
  InputScript script;
  uint32_t frames = 0;
};
SavedSession loadSession(const std::string& path);
// The longest session a front end replays: a day of DS time.
constexpr uint32_t kMaxReplayFrames = 5169000;
// The frames opening a saved session runs: its frame count, or its last
// event's frame + 1 when that is later.
uint32_t replayFrames(const SavedSession& session);
// Throws ScriptError ("NAME: ...") for a session longer than
// kMaxReplayFrames, before any of it runs.
void checkReplayLength(const SavedSession& session);
// The frame count a session file's header or its last frame mark gives,
// or 0.
uint32_t sessionFrames(const std::string& text);
// The first line of a session file of `frames` frames.
std::string sessionHeader(uint32_t frames);
// Writes the session's script; throws RunError.
void saveSession(const Session& session, const std::string& path);

// A file that goes with a take's script and WAV (its MIDI file).
struct TakeFile {
  std::string path;
  std::string bytes;
};
// Writes a take's sound into an output file, complete but not committed.
using TakeSoundWriter = std::function<void(OutputFile&, const std::vector<int16_t>&)>;
// Writes the take's script, its sound and the files that go with them: all
// or none. The sound as WAV, or as writeSound writes it (writeTakeAs in
// audio_writer.h: FLAC, Ogg), replayed with `pixitone run ... REPLAYOPTION
// SOUNDPATH`. Throws RunError.
void writeTake(const Take& take, const std::string& scriptPath, const std::string& soundPath,
               const std::vector<TakeFile>& with = {}, const TakeSoundWriter& writeSound = {},
               const std::string& replayOption = "--wav");

}  // namespace pixitone
