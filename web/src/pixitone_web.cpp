// The page's way into the simulated DS: a C API exported from the
// WebAssembly module and called from web/page/page.js.
//
// One instance of the module is one power-on (program_loader_emscripten.cpp):
// the page makes a new instance to boot again, to replay a session or to run
// a script. Calls that run the machine switch between the processors'
// contexts inside the module (execution_context_emscripten.cpp); their
// results are read back through the getters below. Only the calls that
// parse input, run a script, power on or write a take catch exceptions (the
// build allows catching there alone, web/CMakeLists.txt, which keeps the
// machine's hot paths free of exception bookkeeping).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi_file_writer.h"
#include "midi_keyboard.h"
#include "midi_translation.h"
#include "piano_roll.h"
#include "runner.h"
#include "session.h"
#include "share_link.h"
#include "wav_writer.h"

using namespace pixitone;

namespace {

constexpr const char* kArm9 = "/pixitone-arm9.so";
constexpr const char* kArm7 = "/pixitone-arm7.so";

// The command pairs kept for pw_fifo: the latest, so that memory stays flat
// however long the page plays (an hour of held notes sends a pair or two a
// frame).
constexpr std::size_t kKeptPairs = 1 << 16;

// The columns the page's roll can draw: a quarter of a minute at two
// frames a column, more than the widest roll shows. The roll keeps the
// newest, so a page that stops asking (a hidden tab) costs no memory.
constexpr int kRollColumns = 512;
// Words a roll column takes in pw_roll_columns: its first frame, each
// channel's notes as two words (low 32 bits, high), the channels' pulse
// widths a byte each, the tracks' recording and playing bits.
constexpr int kRollColumnWords = 11;

// The session core (session.h) as the page runs it: the same replay, input
// log, tap latch, state display and takes as the desktop player, with the
// latest command pairs and no power-on after the first (that takes a new
// instance here). Around it, as in the desktop player: a MIDI keyboard's
// notes turned into DS input, what the programs play as MIDI messages, and
// the live piano roll.
struct Live {
  std::unique_ptr<Session> session;
  std::deque<FifoPair> pairs;  // the latest kKeptPairs
  std::vector<int16_t> audio;  // sound of the frames run since the last clear
  host::InputState pageInput;  // the stylus, buttons and lid of the page itself
  midi::Keyboard keyboard;
  std::vector<std::string> notices;  // the keyboard's lines for the status display
  bool midiOut = false;
  // MIDI messages for the page's output since it last took them: two words
  // each, the frame that made it and its bytes (first in the low byte, the
  // size in the high one).
  std::vector<uint32_t> midi;
  PianoRoll roll{PianoRoll::Mode::Scroll, kRollColumns, 0, 2};
  uint64_t rollTaken = 0;  // roll.columnsGathered() when the page last took columns
  std::vector<uint32_t> rollWords;
};

Live live;
std::optional<InputScript> loadedScript;
std::optional<SavedSession> loadedSession;
std::string error;
std::string text;
std::vector<uint8_t> file;
std::vector<uint8_t> rgba;

void queueMidi(const std::vector<midi::MidiMessage>& messages) {
  for (const midi::MidiMessage& message : messages) {
    live.midi.push_back(message.frame);
    live.midi.push_back(message.bytes[0] | (message.bytes[1] << 8) | (message.bytes[2] << 16) |
                        (static_cast<uint32_t>(message.size) << 24));
  }
}

// Every channel's notes off: at the end of a stream, and before a new
// power-on's (the desktop player does the same).
void queueSilence() {
  std::vector<midi::MidiMessage> off;
  for (uint8_t channel = 0; channel < midi::kChannels; channel++) {
    midi::MidiMessage message;
    message.frame = live.session ? live.session->frame() : 0;
    message.size = 3;
    message.bytes = {static_cast<uint8_t>(0xB0 | channel), 123, 0};
    off.push_back(message);
  }
  queueMidi(off);
}

// The session's input: the page's own with what the keyboard holds.
void applyInput() { live.session->setInput(live.keyboard.apply(live.pageInput)); }

// After every frame: the keyboard follows the instrument (four bands, a
// silent frame before R changes) and its notices go to the page.
void keyboardFrameEnded() {
  const PixitoneInstrumentState& state = live.session->instrument();
  if (live.keyboard.frameEnded(state.fourBands != 0, state.liveHz)) applyInput();
}

void takeNotices() {
  for (std::string& notice : live.keyboard.takeNotices()) live.notices.push_back(std::move(notice));
}

}  // namespace

extern "C" {

// The message of the last call that failed.
EMSCRIPTEN_KEEPALIVE const char* pw_error() { return error.c_str(); }

// Why a script of `bytes` bytes that starts with `start` is too large to
// read, as the native reader says it (1 and pw_error()), or 0.
EMSCRIPTEN_KEEPALIVE int pw_too_large(const char* name, double bytes, const char* start) {
  auto refused = scriptSizeError(name, static_cast<uint64_t>(bytes), start);
  if (refused) error = *refused;
  return refused ? 1 : 0;
}

// Reads and parses a script file of the instance's memory file system for
// pw_run_loaded, as the native runner reads its script; 0 and pw_error() if
// it is malformed.
EMSCRIPTEN_KEEPALIVE int pw_load_script(const char* path) {
  try {
    loadedScript = loadScript(path);
    return 1;
  } catch (const std::exception& failure) {
    error = failure.what();
    return 0;
  }
}

// Runs the loaded script as `pixitone run SCRIPT [--frames N] --fifo
// /run.fifo --png /run.png --wav /run.wav` does (frames < 0: the default).
// Needs a fresh instance. 0 and pw_error() for options the runner refuses.
EMSCRIPTEN_KEEPALIVE int pw_run_loaded(int frames) {
  RunOptions options;
  options.programs = {kArm9, kArm7};
  if (frames >= 0) options.frames = static_cast<uint32_t>(frames);
  options.fifo = "/run.fifo";
  options.png = "/run.png";
  options.wav = "/run.wav";
  error.clear();
  try {
    runHeadless(*loadedScript, options);
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  return error.empty() ? 1 : 0;
}

// Runs the loaded script as `pixitone run SCRIPT --frames N --midi
// /run.mid` does: the session's Standard MIDI File. Needs a fresh instance.
EMSCRIPTEN_KEEPALIVE int pw_run_loaded_midi(int frames) {
  RunOptions options;
  options.programs = {kArm9, kArm7};
  options.frames = static_cast<uint32_t>(std::max(frames, 0));
  options.midi = "/run.mid";
  error.clear();
  try {
    runHeadless(*loadedScript, options);
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  return error.empty() ? 1 : 0;
}

// The bytes of the last pw_pack_session.
EMSCRIPTEN_KEEPALIVE const uint8_t* pw_file_data() { return file.data(); }
EMSCRIPTEN_KEEPALIVE int pw_file_size() { return static_cast<int>(file.size()); }

// Powers on: both programs start at frame 0. 0 and pw_error() if the
// machine cannot start.
EMSCRIPTEN_KEEPALIVE int pw_power_on() {
  try {
    // A replay runs at full speed without sound: its samples are not made.
    SessionOptions options;
    options.replaySound = false;
    live.session = std::make_unique<Session>(ProgramPaths{kArm9, kArm7}, options);
    live.pairs.clear();
    live.roll.reset();
    live.rollTaken = 0;
    return 1;
  } catch (const std::exception& failure) {
    error = failure.what();
    return 0;
  }
}

// Reads a session file of the memory file system as the desktop player
// does, for pw_open_loaded: 0 and pw_error() if it is malformed or longer
// than a day of DS time. Nothing runs yet.
EMSCRIPTEN_KEEPALIVE int pw_load_session(const char* path) {
  try {
    SavedSession saved = loadSession(path);
    checkReplayLength(saved);
    loadedSession = std::move(saved);
    return 1;
  } catch (const std::exception& failure) {
    error = failure.what();
    return 0;
  }
}
// The frames the loaded session replays.
EMSCRIPTEN_KEEPALIVE double pw_loaded_frames() { return loadedSession ? replayFrames(*loadedSession) : 0; }

// Replays the loaded session from this power-on: its input drives the
// machine up to its frame count, then the page's input takes over.
EMSCRIPTEN_KEEPALIVE void pw_open_loaded() {
  if (!loadedSession) return;
  uint32_t frames = replayFrames(*loadedSession);
  live.session->open(std::move(loadedSession->script), frames);
  loadedSession.reset();
}
// Ends the replay where it is; the page's input goes on from there.
EMSCRIPTEN_KEEPALIVE void pw_stop_replay() { live.session->stopReplay(); }
EMSCRIPTEN_KEEPALIVE int pw_replaying() { return live.session->replaying(); }
// The first frame that runs on the page's input.
EMSCRIPTEN_KEEPALIVE int pw_replay_end() { return static_cast<int>(live.session->replayEnd()); }

// The page's input, in effect from the next frame that runs.
// Called on every change, so that a tap shorter than a frame still reaches
// the programs (the session's tap latch).
// A MIDI keyboard's notes and controllers go in with it (pw_midi_in).
EMSCRIPTEN_KEEPALIVE void pw_set_input(int buttons, int touching, int x, int y, int lidClosed) {
  host::InputState input;
  input.buttons = static_cast<uint16_t>(buttons & 0x0FFF);
  input.touching = touching != 0;
  input.touchX = touching ? x : 0;
  input.touchY = touching ? y : 0;
  input.lidClosed = lidClosed != 0;
  live.pageInput = input;
  applyInput();
}

// Runs whole frames on the session: the replay's input while it lasts, the
// page's after. Live frames feed the roll, the keyboard and the MIDI
// output; the frame a replay ends with starts them from the state it left.
EMSCRIPTEN_KEEPALIVE void pw_run_frames(int count) {
  Session& session = *live.session;
  for (int index = 0; index < count; index++) {
    bool replayed = session.replaying();
    uint32_t frame = session.frame();
    std::span<const int16_t> samples = session.runFrame();
    live.pairs.insert(live.pairs.end(), session.framePairs().begin(), session.framePairs().end());
    while (live.pairs.size() > kKeptPairs) live.pairs.pop_front();
    live.audio.insert(live.audio.end(), samples.begin(), samples.end());
    if (!replayed) {
      live.roll.frame(frame, session.framePairs(), session.instrument());
      if (live.midiOut) queueMidi(session.frameMidi());
      keyboardFrameEnded();
    } else if (!session.replaying()) {
      live.roll.reset(session.frame(), &session.instrument());
      live.rollTaken = 0;
      if (live.midiOut) {
        std::vector<midi::MidiMessage> sounding;
        session.soundingMidi(sounding);
        queueMidi(sounding);
      }
      keyboardFrameEnded();
    }
  }
  takeNotices();
}

// One message from a MIDI keyboard (1 to 3 bytes): a note becomes a touch
// on the column, band and R that play it, as `pixitone play --midi-in`
// has it (midi_keyboard.h). In effect from the next scanline that runs.
EMSCRIPTEN_KEEPALIVE void pw_midi_in(int size, int status, int first, int second) {
  uint8_t bytes[3] = {static_cast<uint8_t>(status), static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
  if (live.keyboard.message(std::span<const uint8_t>(bytes, static_cast<std::size_t>(std::clamp(size, 0, 3)))))
    applyInput();
  takeNotices();
}

// The keyboard's lines for the status display since the last call (notes
// moved by octaves, Select pressed), one a line.
EMSCRIPTEN_KEEPALIVE const char* pw_midi_notices() {
  text.clear();
  for (const std::string& notice : live.notices) text += notice + "\n";
  live.notices.clear();
  return text.c_str();
}

// The page's MIDI output on (1) or off (0). On: every channel's set-up
// (bend range, duty) and the notes that sound now, as a stream that starts
// here (`pixitone run --from FRAME --midi`); then each live frame's
// messages. Off: every channel's notes end.
EMSCRIPTEN_KEEPALIVE void pw_midi_out(int on) {
  if ((on != 0) == live.midiOut) return;
  live.midiOut = on != 0;
  if (!live.midiOut) {
    queueSilence();
    return;
  }
  std::vector<midi::MidiMessage> start;
  midi::Translation::setup(live.session->frame(), start);
  if (!live.session->replaying()) live.session->soundingMidi(start);
  queueMidi(start);
}

// Every channel's notes off, queued as pw_midi_out(0) queues them but with
// the output left on: what the page keeps to send when it is closed.
EMSCRIPTEN_KEEPALIVE void pw_midi_silence() { queueSilence(); }

// The MIDI messages since the last pw_midi_clear, two words each (see Live::midi).
EMSCRIPTEN_KEEPALIVE const uint32_t* pw_midi_data() { return live.midi.data(); }
EMSCRIPTEN_KEEPALIVE int pw_midi_words() { return static_cast<int>(live.midi.size()); }
EMSCRIPTEN_KEEPALIVE void pw_midi_clear() { live.midi.clear(); }

// The roll's whole columns gathered since the last call, oldest first,
// kRollColumnWords words each (see kRollColumnWords); pw_roll_words() words.
EMSCRIPTEN_KEEPALIVE const uint32_t* pw_roll_columns() {
  const PianoRoll& roll = live.roll;
  const auto& columns = roll.wholeColumns();
  uint64_t fresh = std::min<uint64_t>(roll.columnsGathered() - live.rollTaken, columns.size());
  live.rollTaken = roll.columnsGathered();
  live.rollWords.clear();
  for (std::size_t index = columns.size() - fresh; index < columns.size(); index++) {
    const PianoRoll::Column& column = columns[index];
    live.rollWords.push_back(roll.firstFrame() + static_cast<uint32_t>(index * roll.framesPerColumn()));
    for (uint64_t notes : column.notes) {
      live.rollWords.push_back(static_cast<uint32_t>(notes));
      live.rollWords.push_back(static_cast<uint32_t>(notes >> 32));
    }
    uint32_t pulse = 0;
    for (std::size_t channel = 0; channel < column.pulse.size(); channel++)
      pulse |= column.pulse[channel] << (8 * channel);
    live.rollWords.push_back(pulse);
    live.rollWords.push_back(column.recording | (column.playing << 8));
  }
  return live.rollWords.data();
}
EMSCRIPTEN_KEEPALIVE int pw_roll_words() { return static_cast<int>(live.rollWords.size()); }

// How the roll is drawn, as JSON, from the model the native pictures use:
// its notes, frames a column, column words, and colours ("channels": the
// four sound channels' colours at pulse widths 0 to 4 eighths, the rest as
// named) as [r, g, b].
EMSCRIPTEN_KEEPALIVE const char* pw_roll_style() {
  auto rgb = [](RollColour colour) {
    return "[" + std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b) + "]";
  };
  text = "{\"lowNote\":" + std::to_string(PianoRoll::kLowNote) +
         ",\"highNote\":" + std::to_string(PianoRoll::kHighNote) +
         ",\"framesPerColumn\":" + std::to_string(PianoRoll::kFramesPerColumn) +
         ",\"columnWords\":" + std::to_string(kRollColumnWords) + ",\"channels\":[";
  for (int channel = 0; channel < PianoRoll::kChannels; channel++) {
    text += channel ? ",[" : "[";
    for (int width = 0; width <= 4; width++) {
      // Width 0 (seven eighths or one) as the colour function takes it: 8.
      text +=
          (width > 0 ? "," : "") + rgb(PianoRoll::colour(PianoRoll::kFirstChannel + channel, width == 0 ? 8 : width));
    }
    text += "]";
  }
  text += "],\"background\":" + rgb(PianoRoll::kBackground) + ",\"octaveLine\":" + rgb(PianoRoll::kOctaveLine) +
          ",\"secondLine\":" + rgb(PianoRoll::kSecondLine) + ",\"lane\":" + rgb(PianoRoll::kLane) +
          ",\"text\":" + rgb(PianoRoll::kText) + ",\"tick\":" + rgb(PianoRoll::kTick) + "}";
  return text.c_str();
}

// What the state display shows, as JSON: {"note": "D4", "hz": 293,
// "bands": 2, "sharp": 0, "drone": 0, "duty": 4, "tracks": ["idle", ...]}
// (duty in eighths).
EMSCRIPTEN_KEEPALIVE const char* pw_state() {
  const PixitoneInstrumentState& state = live.session->instrument();
  char note[16];
  pixitone_note_name(state.liveHz, note, sizeof note);
  text = std::string("{\"note\":\"") + note + "\",\"hz\":" + std::to_string(state.liveHz) +
         ",\"bands\":" + (state.fourBands ? "4" : "2") + ",\"sharp\":" + std::to_string(state.sharp) +
         ",\"drone\":" + std::to_string(state.drone) +
         ",\"duty\":" + std::to_string(pixitone_state_duty_eighths(&state)) + ",\"tracks\":[";
  for (int track = 0; track < PIXITONE_TRACKS; track++) {
    text += std::string(track ? "," : "") + "\"" + pixitone_track_state_name(state.track[track]) + "\"";
  }
  text += "]}";
  return text.c_str();
}

EMSCRIPTEN_KEEPALIVE int pw_frame() { return live.session ? static_cast<int>(live.session->frame()) : 0; }

// Interleaved stereo samples at 48 kHz of the frames run since pw_audio_clear.
EMSCRIPTEN_KEEPALIVE const int16_t* pw_audio_data() { return live.audio.data(); }
EMSCRIPTEN_KEEPALIVE int pw_audio_samples() { return static_cast<int>(live.audio.size()); }
EMSCRIPTEN_KEEPALIVE void pw_audio_clear() { live.audio.clear(); }

// Both screens as RGBA, 256x384, upper on top (the colours of the PNG files).
EMSCRIPTEN_KEEPALIVE const uint8_t* pw_screens() {
  std::vector<uint8_t> rgb = stackedScreens(live.session->screens());
  rgba.resize(rgb.size() / 3 * 4);
  for (std::size_t pixel = 0; pixel < rgb.size() / 3; pixel++) {
    rgba[pixel * 4 + 0] = rgb[pixel * 3 + 0];
    rgba[pixel * 4 + 1] = rgb[pixel * 3 + 1];
    rgba[pixel * 4 + 2] = rgb[pixel * 3 + 2];
    rgba[pixel * 4 + 3] = 255;
  }
  return rgba.data();
}

// The session since power-on in the script format; replaying it with
// `pixitone run --frames` and the frame count of its first line gives the
// same screens and sound.
EMSCRIPTEN_KEEPALIVE const char* pw_session() {
  text = live.session->scriptText();
  return text.c_str();
}

// The session's text in pieces, for a page that keeps it as it grows: the
// header (it changes every frame), the number of events and the lines of
// the events from one on.
EMSCRIPTEN_KEEPALIVE const char* pw_session_header() {
  text = sessionHeader(live.session->length());
  return text.c_str();
}
EMSCRIPTEN_KEEPALIVE double pw_event_count() { return static_cast<double>(live.session->events().size()); }
EMSCRIPTEN_KEEPALIVE const char* pw_session_lines(double firstEvent) {
  text = live.session->scriptLines(static_cast<std::size_t>(firstEvent));
  return text.c_str();
}

// The latest command pairs the sound processor received (kKeptPairs), as
// `pixitone run --fifo`.
EMSCRIPTEN_KEEPALIVE const char* pw_fifo() {
  text = formatFifo(std::vector<FifoPair>(live.pairs.begin(), live.pairs.end()));
  return text.c_str();
}

// The session in a shared link's compact form (share_link.h), for
// pw_file_data.
EMSCRIPTEN_KEEPALIVE void pw_pack_session() { file = packSession(live.session->events(), live.session->length()); }

// The session file text of a shared link's bytes; 0 and pw_error() for
// bytes that no page packed.
EMSCRIPTEN_KEEPALIVE const char* pw_unpack_session(const uint8_t* bytes, int size) {
  try {
    text = unpackSession(std::span<const uint8_t>(bytes, static_cast<std::size_t>(size)));
  } catch (const std::exception& failure) {
    error = failure.what();
    return nullptr;
  }
  return text.c_str();
}

// Starts a take at the next frame, as the desktop player's recorder does:
// its WAV holds the sound from there, its script the session from power-on.
EMSCRIPTEN_KEEPALIVE void pw_take_start() { live.session->startTake(); }
EMSCRIPTEN_KEEPALIVE int pw_taking() { return live.session->taking(); }

// Ends the take: writes BASE.script, BASE.wav and BASE.mid (writeTake, with
// the MIDI file the desktop player's takes have), named as the
// desktop player names its takes, so that the script's replay line names
// the files as they are downloaded. 0 and pw_error() if no take is running
// or the files cannot be written.
EMSCRIPTEN_KEEPALIVE int pw_take_finish(const char* base) {
  if (!live.session->taking()) {
    error = "no take is running";
    return 0;
  }
  try {
    Take take = live.session->stopTake();
    std::string name(base);
    writeTake(take, name + ".script", name + ".wav",
              {{name + ".mid", midi::midiFileBytes(take.midi, take.first, take.end)}});
  } catch (const std::exception& failure) {
    error = failure.what();
    return 0;
  }
  return 1;
}

// Writes interleaved stereo samples at 48 kHz as /capture.wav.
EMSCRIPTEN_KEEPALIVE int pw_write_wav(const int16_t* samples, int count) {
  std::string message;
  if (!writeWav("/capture.wav", std::vector<int16_t>(samples, samples + count), host::Psg::kSampleRate, &message)) {
    error = message;
    return 0;
  }
  return 1;
}

}  // extern "C"
