#include "session.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <utility>

#include "output_file.h"
#include "printable_text.h"
#include "run_error.h"
#include "wav_writer.h"

namespace pixitone {

namespace {

// A comment that a session file gains as it goes: the frames run so far.
constexpr std::string_view kFrameMark = "# frames: ";

// Runs the rest of the machine's current frame on the script's input, each
// event in effect from its scanline. `input` is the script's input so far
// and `nextEvent` its first event not yet applied; both move on.
void runScriptFrame(host::Machine& machine, const InputScript& script, host::InputState& input,
                    std::size_t& nextEvent) {
  const uint32_t frame = machine.frame();
  for (;;) {
    // Input is set only when it changes.
    input = script.applyAt(frame, machine.line(), input, nextEvent);
    if (!(input == machine.input())) machine.setInput(input);
    std::optional<int> next = script.nextScanline(frame, nextEvent);
    if (!next) break;
    machine.runUntilLine(*next);
  }
  machine.runFrame();
}

std::optional<uint32_t> frameNumber(std::string_view text) {
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

}  // namespace

void appendInputEvents(std::vector<ScriptEvent>& events, uint32_t frame, const host::InputState& before,
                       const host::InputState& after, int scanline) {
  auto event = [frame, scanline](ScriptEvent::Kind kind) {
    ScriptEvent result;
    result.frame = frame;
    result.scanline = scanline;
    result.kind = kind;
    return result;
  };
  if (after.touching && (!before.touching || before.touchX != after.touchX || before.touchY != after.touchY)) {
    ScriptEvent touch = event(ScriptEvent::Kind::Touch);
    touch.x = after.touchX;
    touch.y = after.touchY;
    events.push_back(touch);
  } else if (!after.touching && before.touching) {
    events.push_back(event(ScriptEvent::Kind::Lift));
  }
  auto pressed = static_cast<uint16_t>(after.buttons & ~before.buttons);
  auto released = static_cast<uint16_t>(before.buttons & ~after.buttons);
  if (pressed) {
    ScriptEvent down = event(ScriptEvent::Kind::Down);
    down.buttons = pressed;
    events.push_back(down);
  }
  if (released) {
    ScriptEvent up = event(ScriptEvent::Kind::Up);
    up.buttons = released;
    events.push_back(up);
  }
  if (after.lidClosed != before.lidClosed) {
    events.push_back(event(after.lidClosed ? ScriptEvent::Kind::LidClose : ScriptEvent::Kind::LidOpen));
  }
}

void TapLatch::observe(const host::InputState& live) {
  auto pressed = static_cast<uint16_t>(live.buttons & ~last_.buttons);
  if (pressed) buttonLines_ = 0;
  pendingButtons_ |= pressed;
  if (live.touching) {
    if (!last_.touching) touchLines_ = 0;
    pendingTouch_ = live;  // the latest point of a press still being held
  }
  last_ = live;
}

host::InputState TapLatch::forFrame(const host::InputState& live) const {
  host::InputState input = live;
  input.buttons |= pendingButtons_;
  if (!live.touching && pendingTouch_) {
    input.touching = true;
    input.touchX = pendingTouch_->touchX;
    input.touchY = pendingTouch_->touchY;
  }
  return input;
}

void TapLatch::linesRan(int lines, std::optional<bool> touchSeen) {
  buttonLines_ += lines;
  if (buttonLines_ >= host::Machine::kLinesPerFrame) pendingButtons_ = 0;
  if (!pendingTouch_) return;
  touchLines_ += lines;
  if (touchLines_ >= kMaxTouchFrames * host::Machine::kLinesPerFrame || touchSeen.value_or(false)) {
    pendingTouch_.reset();
  }
}

Session::Session(const ProgramPaths& programs, SessionOptions options)
    : Session(host::ProgramImage::fromFile(programs.arm9, host::CpuId::Arm9),
              host::ProgramImage::fromFile(programs.arm7, host::CpuId::Arm7), options) {}

Session::Session(std::shared_ptr<const host::ProgramImage> arm9, std::shared_ptr<const host::ProgramImage> arm7,
                 SessionOptions options)
    : arm9_(std::move(arm9)), arm7_(std::move(arm7)), options_(options) {
  powerOn();
}

void Session::powerOn() {
  replay_.reset();
  take_.reset();
  events_.clear();
  loggedInput_ = {};
  latch_.clear();
  pixitone_state_reset(&instrument_);
  midi_.reset();
  frameMidi_.clear();
  pairing_.reset();
  pairsOfEndedFrame_ = false;
  if (machine_ && machine_->frame() == 0 && machine_->line() == 0) {
    // Nothing has run yet: the machine is as a new one would be (the page
    // can load each program once per instance, so it relies on this).
    machine_->setInput({});
  } else {
    // The old copies go first: a power-on maps fresh ones.
    machine_.reset();
    host::MachineConfig config;
    config.arm9 = arm9_;
    config.arm7 = arm7_;
    config.recordWrites = options_.recordWrites;
    config.renderAudio = options_.renderAudio;
    machine_ = std::make_unique<host::Machine>(config);
    if (options_.pairFifo) pairing_.attach(*machine_);
  }
  screens_ = machine_->screens();
  screensStale_ = false;
  if (listener_) listener_->powerOn();
}

void Session::open(InputScript script, uint32_t frames) {
  powerOn();
  uint32_t end = std::max(frames, script.lastFrame() ? *script.lastFrame() + 1 : 0u);
  if (options_.keepEvents) events_ = script.events;
  if (listener_) listener_->opened(script.events, end);
  if (end == 0) return;
  replay_ = Replay{std::move(script), 0, {}, end};
}

void Session::stopReplay() {
  if (!replay_) return;
  uint32_t now = machine_->frame();
  std::erase_if(events_, [now](const ScriptEvent& event) { return event.frame >= now; });
  loggedInput_ = replay_->input;
  replay_.reset();
}

void Session::setInput(const host::InputState& live) {
  if (live == live_) return;
  live_ = live;
  // A replay ignores the live input: nothing pressed during it is held.
  if (!replay_) latch_.observe(live);
}

host::InputState Session::nextInput() const {
  host::InputState input = latch_.forFrame(live_);
  const host::InputState& now = machine_->input();
  // A drag's new point waits for the frame's start.
  if (machine_->line() != 0 && input.touching && now.touching) {
    input.touchX = now.touchX;
    input.touchY = now.touchY;
  }
  return input;
}

// What the frame that ended last handed out goes before the next one runs.
void Session::beginRun() {
  if (!pairsOfEndedFrame_) return;
  pairing_.clear();
  machine_->clearWrites();
  pairsOfEndedFrame_ = false;
}

void Session::runReplayFrame() {
  runScriptFrame(*machine_, replay_->script, replay_->input, replay_->nextEvent);
  loggedInput_ = replay_->input;
  if (machine_->frame() >= replay_->end) replay_.reset();
}

std::span<const int16_t> Session::runLines(int lines) {
  beginRun();
  // The screens are composed when someone looks at them, which must then be
  // at a frame's end: before part of a frame runs, they are composed now (a
  // replay runs whole frames).
  if (screensStale_ && !replay_ && machine_->line() == 0 && lines < host::Machine::kLinesPerFrame) {
    screens_ = machine_->screens();
    screensStale_ = false;
  }
  machine_->setSoundKept(options_.replaySound || !replay_ || take_.has_value());
  uint32_t frame = machine_->frame();
  int line = machine_->line();
  bool replayed = replay_.has_value();
  if (replayed) {
    // The script's own events, scanlines and all, are the session's input.
    runReplayFrame();
  } else {
    // As the headless runner: input is set only when it changes.
    host::InputState input = nextInput();
    if (!(input == machine_->input())) machine_->setInput(input);
    std::size_t logged = events_.size();
    appendInputEvents(events_, frame, loggedInput_, input, line);
    if (listener_) {
      for (std::size_t index = logged; index < events_.size(); index++) listener_->event(events_[index]);
    }
    if (!options_.keepEvents) events_.clear();
    loggedInput_ = input;
    machine_->runUntilLine(std::min(line + std::max(lines, 1), host::Machine::kLinesPerFrame));
  }
  bool ended = machine_->frame() != frame;
  takeSound(frame);
  if (ended) frameEnded();
  if (!replayed) {
    int ran = ended ? host::Machine::kLinesPerFrame - line : machine_->line() - line;
    latch_.linesRan(ran, ended ? std::optional<bool>(instrument_.liveHz != 0) : std::nullopt);
  }
  return sound_;
}

void Session::runReplay(uint32_t frames) {
  for (uint32_t count = 0; count < frames && replay_; count++) runLines(host::Machine::kLinesPerFrame);
}

// The sound of scanlines of `frame` that just ran, kept for a take from its
// first frame on.
void Session::takeSound(uint32_t frame) {
  machine_->takeAudio(sound_);
  if (take_ && frame >= take_->first) take_->audio.insert(take_->audio.end(), sound_.begin(), sound_.end());
}

void Session::frameEnded() {
  uint32_t frame = machine_->frame() - 1;
  if (options_.pairFifo) {
    pairWords_.clear();
    for (const auto& pair : pairing_.pairs()) {
      pairWords_.push_back(pair.code);
      pairWords_.push_back(pair.content);
    }
    pixitone_state_frame(&instrument_, machine_->input().buttons, pairWords_.data(), pairWords_.size() / 2);
    frameMidi_.clear();
    if (take_ && frame == take_->first) {
      // A take's MIDI starts with what sounds as its first frame begins.
      midi::Translation::setup(frame, take_->midi);
      midi_.sounding(frame, take_->midi);
    }
    midi_.frame(frame, pairing_.pairs(), frameMidi_);
    if (take_ && frame >= take_->first) take_->midi.insert(take_->midi.end(), frameMidi_.begin(), frameMidi_.end());
  }
  pairsOfEndedFrame_ = true;
  screensStale_ = true;
  if (take_ && machine_->frame() > take_->first) {
    take_->end = machine_->frame();
    takeFrameSamples_ = take_->audio.size();
  }
  if (listener_) listener_->frameEnded(frame);
}

const host::Screens& Session::screens() const {
  if (screensStale_ && machine_->line() == 0) {
    screens_ = machine_->screens();
    screensStale_ = false;
  }
  return screens_;
}

void Session::startTake() {
  take_ = Take{};
  take_->first = take_->end = machine_->frame() + (machine_->line() == 0 ? 0 : 1);
  takeFrameSamples_ = 0;
}

Take Session::stopTake() {
  Take result = take_ ? std::move(*take_) : Take{};
  take_.reset();
  // Whole frames only: a frame under way at the stop is left out.
  result.audio.resize(std::min(result.audio.size(), takeFrameSamples_));
  result.events = events_;
  return result;
}

std::string sessionHeader(uint32_t frames) {
  return std::string(kSessionHeader) + std::to_string(frames) +
         " frames from power-on\n# Open it again with: pixitone play --session FILE\n";
}

std::string Session::scriptText() const { return sessionHeader(length()) + scriptLines(0); }

std::string Session::scriptLines(std::size_t firstEvent) const {
  std::string text;
  for (std::size_t index = firstEvent; index < events_.size(); index++) text += formatEvent(events_[index]) + "\n";
  return text;
}

uint32_t sessionFrames(const std::string& text) {
  uint32_t frames = 0;
  std::string_view rest = text;
  if (rest.starts_with(kSessionHeader)) frames = frameNumber(rest.substr(kSessionHeader.size())).value_or(0);
  // The last frame mark of a file written as it went.
  for (std::size_t at = rest.rfind(kFrameMark); at != std::string_view::npos; at = rest.rfind(kFrameMark, at - 1)) {
    if (at == 0 || rest[at - 1] == '\n') {
      frames = std::max(frames, frameNumber(rest.substr(at + kFrameMark.size())).value_or(0));
      break;
    }
    if (at == 0) break;
  }
  return frames;
}

SavedSession loadSession(const std::string& path) {
  SavedSession session;
  std::string text = readScriptFile(path, kMaxScriptBytes, kMaxSessionBytes);
  session.script = parseScript(text, path);
  session.frames = sessionFrames(text);
  return session;
}

uint32_t replayFrames(const SavedSession& session) {
  auto last = session.script.lastFrame();
  return last && *last >= session.frames ? *last + 1 : session.frames;
}

void checkReplayLength(const SavedSession& session) {
  uint32_t frames = replayFrames(session);
  if (frames <= kMaxReplayFrames) return;
  throw ScriptError(printablePath(session.script.name) + ": the session has " + std::to_string(frames) +
                    " frames, more than a day of DS time (" + std::to_string(kMaxReplayFrames) +
                    " frames): it is not replayed");
}

void saveSession(const Session& session, const std::string& path) { writeOutputFile(path, session.scriptText()); }

void writeTake(const Take& take, const std::string& scriptPath, const std::string& soundPath,
               const std::vector<TakeFile>& with, const TakeSoundWriter& writeSound, const std::string& replayOption) {
  std::string text = "# Take from the pixitone player: frames " + std::to_string(take.first) + " to " +
                     std::to_string(take.end) + " of a session from power-on.\n# Replay: pixitone run " + scriptPath +
                     " --from " + std::to_string(take.first) + " --frames " + std::to_string(take.end) + " " +
                     replayOption + " " + soundPath + "\n";
  for (const auto& event : take.events) {
    if (event.frame < take.end) text += formatEvent(event) + "\n";
  }
  // Every file is complete in its temporary form before any is in place,
  // and those in place are taken back if the next cannot follow them.
  OutputFile script(scriptPath);
  script.write(text);
  OutputFile sound(soundPath);
  if (writeSound) {
    writeSound(sound, take.audio);
  } else {
    WavStream stream(sound, host::Psg::kSampleRate);
    stream.append(take.audio);
    stream.writeSizes();
  }
  std::vector<std::unique_ptr<OutputFile>> others;
  for (const TakeFile& file : with) {
    others.push_back(std::make_unique<OutputFile>(file.path));
    others.back()->write(file.bytes);
  }
  script.commit();
  std::vector<std::string> inPlace = {scriptPath};
  try {
    sound.commit();
    inPlace.push_back(soundPath);
    for (std::size_t index = 0; index < others.size(); index++) {
      others[index]->commit();
      inPlace.push_back(with[index].path);
    }
  } catch (...) {
    std::error_code ignored;
    for (const std::string& path : inPlace) std::filesystem::remove(path, ignored);
    throw;
  }
}

}  // namespace pixitone
