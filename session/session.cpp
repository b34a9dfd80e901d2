#include "session.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

#include "wav_writer.h"

namespace pixitone {

namespace {

constexpr const char* kSessionHeader = "# pixitone session: ";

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

Session::Session(const ProgramPaths& programs)
    : arm9_(host::ProgramImage::fromFile(programs.arm9, host::CpuId::Arm9)),
      arm7_(host::ProgramImage::fromFile(programs.arm7, host::CpuId::Arm7)) {
  powerOn();
}

void Session::powerOn() {
  replay_.reset();
  take_.reset();
  events_.clear();
  loggedInput_ = {};
  pixitone_state_reset(&instrument_);
  // The old copies go first: a power-on maps fresh ones.
  machine_.reset();
  host::MachineConfig config;
  config.arm9 = arm9_;
  config.arm7 = arm7_;
  config.recordWrites = false;
  config.recordFifoPairs = true;  // drained every frame
  machine_ = std::make_unique<host::Machine>(config);
  screens_ = machine_->screens();
}

void Session::open(InputScript script, uint32_t frames) {
  powerOn();
  uint32_t end = std::max(frames, script.lastFrame() ? *script.lastFrame() + 1 : 0u);
  if (end == 0) return;
  replay_ = Replay{std::move(script), 0, {}, end};
}

std::vector<int16_t> Session::runFrame(const host::InputState& live) {
  return runLines(live, host::Machine::kLinesPerFrame);
}

std::vector<int16_t> Session::runLines(const host::InputState& live, int lines) {
  uint32_t frame = machine_->frame();
  if (replay_) {
    // The script's own events, scanlines and all, are the session's input.
    std::size_t first = replay_->nextEvent;
    runScriptFrame(*machine_, replay_->script, replay_->input, replay_->nextEvent);
    events_.insert(events_.end(), replay_->script.events.begin() + static_cast<std::ptrdiff_t>(first),
                   replay_->script.events.begin() + static_cast<std::ptrdiff_t>(replay_->nextEvent));
    loggedInput_ = replay_->input;
    if (machine_->frame() >= replay_->end) replay_.reset();
  } else {
    // As the headless runner: input is set only when it changes.
    if (!(live == machine_->input())) machine_->setInput(live);
    appendInputEvents(events_, frame, loggedInput_, live, machine_->line());
    loggedInput_ = live;
    machine_->runUntilLine(std::min(machine_->line() + std::max(lines, 1), host::Machine::kLinesPerFrame));
  }
  bool ended = machine_->frame() != frame;
  std::vector<int16_t> audio = takeSound(frame);
  if (ended) frameEnded();
  return audio;
}

// The sound of scanlines of `frame` that just ran, kept for a take from its
// first frame on.
std::vector<int16_t> Session::takeSound(uint32_t frame) {
  std::vector<int16_t> audio = machine_->takeAudio();
  if (take_ && frame >= take_->first) take_->audio.insert(take_->audio.end(), audio.begin(), audio.end());
  return audio;
}

void Session::frameEnded() {
  std::vector<uint32_t> words;
  words.reserve(machine_->fifoPairs().size() * 2);
  for (const auto& pair : machine_->fifoPairs()) {
    words.push_back(pair.code);
    words.push_back(pair.content);
  }
  machine_->clearFifoPairs();
  pixitone_state_frame(&instrument_, machine_->input().buttons, words.data(), words.size() / 2);
  screens_ = machine_->screens();
  if (take_ && machine_->frame() > take_->first) {
    take_->end = machine_->frame();
    takeFrameSamples_ = take_->audio.size();
  }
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

std::string Session::scriptText() const {
  std::string text = kSessionHeader + std::to_string(frame()) +
                     " frames from power-on\n# Open it again with: pixitone play --session FILE\n";
  for (const auto& event : events_) text += formatEvent(event) + "\n";
  return text;
}

SavedSession loadSession(const std::string& path) {
  SavedSession session;
  session.script = loadScript(path);
  std::ifstream file(path);
  std::string first;
  std::getline(file, first);
  static const std::regex header(R"(^# pixitone session: ([0-9]{1,9}) frames)");
  std::smatch match;
  if (std::regex_search(first, match, header)) session.frames = static_cast<uint32_t>(std::stoul(match[1].str()));
  return session;
}

void saveSession(const Session& session, const std::string& path) { writeTextFile(path, session.scriptText()); }

void writeTake(const Take& take, const std::string& scriptPath, const std::string& wavPath) {
  std::string text = "# Take from the pixitone player: frames " + std::to_string(take.first) + " to " +
                     std::to_string(take.end) + " of a session from power-on.\n# Replay: pixitone run " + scriptPath +
                     " --from " + std::to_string(take.first) + " --frames " + std::to_string(take.end) + " --wav " +
                     wavPath + "\n";
  for (const auto& event : take.events) {
    if (event.frame < take.end) text += formatEvent(event) + "\n";
  }
  writeTextFile(scriptPath, text);
  std::string error;
  if (!writeWav(wavPath, take.audio, host::Psg::kSampleRate, &error)) throw RunError(error);
}

}  // namespace pixitone
