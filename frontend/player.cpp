#include "player.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "display_loss.h"
#include "full_screen.h"
#include "host_paths.h"
#include "input_script.h"
#include "instrument_state.h"
#include "interrupt.h"
#include "metronome.h"
#include "midi_file.h"
#include "midi_keyboard.h"
#include "midi_ports.h"
#include "player_audio.h"
#include "player_config.h"
#include "player_input.h"
#include "player_keys.h"
#include "player_layout.h"
#include "player_overlay.h"
#include "player_sdl.h"
#include "player_view.h"
#include "progress.h"
#include "session.h"
#include "session_keeper.h"

namespace pixitone {

namespace {

// The scanline clock: 16.756991 MHz timer ticks, 1065 a line, 263 lines.
constexpr double kFramesPerSecond = host::Machine::kFramesPerSecond;
// Frames run at most in one go after a stall, so that a stalled window
// does not turn into a burst of sound.
constexpr int kMaxFramesAtOnce = 6;
// How long an opened session replays between two looks at the window.
constexpr double kReplaySliceSeconds = 0.05;
constexpr int kVolumeStep = 10;
constexpr uint32_t kMessageMilliseconds = 5000;
constexpr int kExitBadInput = 2;

// Set by SIGINT, SIGTERM and SIGHUP; the frame loop saves what is open and
// exits with 128 + the signal.
std::atomic<int> pendingSignal{0};
extern "C" void onSignal(int signal) { pendingSignal.store(signal); }

std::string timestampName() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// DIR/pixitone-KINDSTAMP[-N], free for every one of the extensions and not
// yet handed out (files are written in the background).
std::string freshBase(const std::string& directory, const std::string& kind,
                      std::initializer_list<const char*> extensions) {
  static std::set<std::string> handedOut;
  std::filesystem::path base = std::filesystem::path(directory) / ("pixitone-" + kind + timestampName());
  for (int attempt = 1;; attempt++) {
    std::string candidate = base.string() + (attempt == 1 ? "" : "-" + std::to_string(attempt));
    bool free = !handedOut.contains(candidate) && std::ranges::none_of(extensions, [&](const char* extension) {
      return std::filesystem::exists(candidate + extension);
    });
    if (free) {
      handedOut.insert(candidate);
      return candidate;
    }
  }
}

std::string executablePath() {
  std::filesystem::path path = host::executablePath();
  return path.empty() ? std::string("pixitone") : path.string();
}

// Timing log for measurements; does nothing when no file was asked for.
// A file that cannot be made is refused before any window opens; a write
// that fails later (a full disk) ends the log and is said once, and the
// player plays on: the log serves measurements, the session matters more.
// The exit status is then 2, for a log that stops short.
class StatsLog {
 public:
  explicit StatsLog(std::string path) : path_(std::move(path)) {
    if (path_.empty()) return;
    // Not blocking: a FIFO nobody reads is an error, not a wait.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  StatsLog(const StatsLog&) = delete;
  StatsLog& operator=(const StatsLog&) = delete;
  ~StatsLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& path() const { return path_; }
  // Why the file could not be made, or "".
  const std::string& openError() const { return fd_ < 0 ? error_ : kNone; }
  bool enabled() const { return fd_ >= 0 && !failed_.load(std::memory_order_acquire); }
  // From the frame loop and from the audio device's thread.
  template <typename... Parts>
  void line(const Parts&... parts) {
    if (!enabled()) return;
    std::ostringstream text;
    ((text << parts), ...);
    text << '\n';
    std::lock_guard lock(mutex_);
    if (!enabled()) return;
    std::string bytes = text.str();
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        error_ = wrote < 0 ? std::strerror(errno) : "nothing written";
        failed_.store(true, std::memory_order_release);
        return;
      }
      done += static_cast<std::size_t>(wrote);
    }
  }
  // Whether a write failed.
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // "cannot write the stats log FILE: WHY", once, after a write failed.
  std::optional<std::string> takeFailure() {
    if (!failed() || told_) return std::nullopt;
    told_ = true;
    std::lock_guard lock(mutex_);
    return "cannot write the stats log " + printablePath(path_) + ": " + error_;
  }

 private:
  static inline const std::string kNone;
  std::string path_;
  int fd_ = -1;
  std::string error_;
  std::atomic<bool> failed_{false};
  bool told_ = false;  // the frame loop's
  std::mutex mutex_;
};

// Whether an OpenGL renderer runs on Mesa's CPU rasterisers (no GPU, or a
// virtual display such as Xvfb).
bool drawsWithSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  std::string name = info.name;
  if (name != "opengl" && name != "opengles2") return false;
  // The renderer's context is current on this thread once it exists.
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* text = getString(kGlRenderer);
  if (!text) return false;
  std::string glRenderer = reinterpret_cast<const char*>(text);
  for (const char* rasteriser : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (glRenderer.find(rasteriser) != std::string::npos) return true;
  }
  return false;
}

class Player {
 public:
  Player(const PlayerOptions& options, const PlayerConfig& config, KeyBindings bindings, StatsLog& stats,
         Session& session, SessionKeeper& keeper, sdl::Window window, sdl::Renderer renderer,
         std::unique_ptr<AudioOutput> audio, std::string sessionPath, std::unique_ptr<MidiOutput> midiOut,
         std::string settingsNotice)
      : options_(options),
        bindings_(std::move(bindings)),
        session_(session),
        keeper_(keeper),
        journal_(keeper.journal()),
        window_(std::move(window)),
        renderer_(std::move(renderer)),
        audio_(std::move(audio)),
        stats_(stats),
        arrangement_(config.layout),
        smooth_(config.smooth),
        highlight_(config.highlight),
        noteNames_(config.noteNames),
        metronome_({config.tempo, config.beatsPerBar, config.countInBars}),
        metronomeInTakes_(config.metronomeInTakes),
        volume_(config.volume),
        takeFormat_(config.takeFormat),
        sessionPath_(std::move(sessionPath)),
        keyboard_(config.midiControllers ? *config.midiControllers : midi::defaultControllerButtons()),
        midiOut_(std::move(midiOut)) {
    metronome_.setOn(config.metronome);
    // Already on the terminal: only the strip shows it.
    if (!settingsNotice.empty()) {
      message_ = std::move(settingsNotice);
      messageUntil_ = SDL_GetTicks() + kMessageMilliseconds;
    }
  }

  int run();
  // A MIDI keyboard's message, from the MIDI input's thread.
  void midiIn(std::span<const uint8_t> bytes);

 private:
  void handle(const SDL_Event& event);
  void handleKeyDown(const SDL_KeyboardEvent& key);
  void control(Control what);
  void runFrames();
  void runReplay();
  // Runs up to `lines` scanlines (a whole frame by default) and plays them;
  // true when they ended a frame.
  bool runLines(bool sound, int lines = host::Machine::kLinesPerFrame);
  void render();
  // `frame`: the session's, read while it was held.
  void noteIfSlow(const char* what, uint64_t started, uint32_t frame);
  void updateTitle();
  ScreenLayout layout() const;
  std::pair<double, double> drawingPoint(int x, int y) const;
  void noteInputChange();
  host::InputState liveInput() const;
  void toggleFullscreen();
  void saveScreenshot();
  void toggleTake();
  void toggleMetronome();
  void saveSessionTo(const std::string& path, bool quiet = false);
  void openSession();
  void powerCycle();
  void cancelOpening();
  void setPaused(bool paused);
  void say(const std::string& line, bool error = false);
  void show(const std::string& message, bool error = false);
  int waitMilliseconds() const;
  std::string statusText();
  bool finish();
  void saveOnLostDisplay();
  void sendMidi(const std::vector<midi::MidiMessage>& messages);
  // Note off for everything the MIDI output has sounding.
  void silenceMidi();

  const PlayerOptions& options_;
  KeyBindings bindings_;
  Session& session_;
  SessionKeeper& keeper_;
  SessionJournal& journal_;  // the session written as it goes
  bool journalOk_ = true;    // as last shown
  sdl::Window window_;
  sdl::Renderer renderer_;
  PlayerView view_{window_.get(), renderer_.get()};  // after what it draws with
  FullScreen fullScreen_{window_.get()};
  std::unique_ptr<AudioOutput> audio_;
  std::map<SDL_JoystickID, sdl::GameController> controllers_;
  InputMapper input_;
  StatsLog& stats_;

  Arrangement arrangement_;
  bool smooth_;
  bool highlight_;
  bool noteNames_;
  // Clicks on the device's output only; with metronomeInTakes_ also kept
  // for the take in progress, from its first frame, and mixed into its WAV.
  Metronome metronome_;
  bool metronomeInTakes_;
  std::vector<int16_t> takeClicks_;
  std::array<int, PIXITONE_TRACKS> lastTracks_{};
  int volume_;
  AudioFormat takeFormat_;
  bool muted_ = false;
  bool paused_ = false;
  bool lidClosed_ = false;
  std::string sessionPath_;  // the file Ctrl+O opens again
  std::string message_;
  uint32_t messageUntil_ = 0;
  std::string lastState_;
  midi::Keyboard keyboard_;
  std::unique_ptr<MidiOutput> midiOut_;

  bool running_ = true;
  bool showHelp_ = false;
  // The live roll (F10): the last seconds, fed as frames end.
  bool showRoll_ = false;
  PianoRoll roll_{PianoRoll::Mode::Scroll, kScreenWidth - PianoRoll::kLeft - 4, 0, 2};
  RollImage rollImage_;
  int helpPage_ = 0;
  std::atomic<bool> redraw_{true};
  std::atomic<bool> framesSinceDraw_{false};
  // The session and everything a frame touches belong to whoever holds
  // this: the frame loop, or the audio device's thread running scanlines.
  // Recursive: a lost display is handled on whatever the main thread was
  // doing, which may be inside a locked section.
  std::recursive_timed_mutex sessionMutex_;
  // Set while an opened session replays (the frame loop runs it then, and
  // the device plays silence without waiting for the lock).
  std::atomic<bool> replaying_{false};
  std::unique_ptr<Progress> replayProgress_;  // the replay's progress, on a terminal and in the strip
  uint64_t frameTicks_ = 0;                   // silent pacing: performance counter of the next frame
  uint64_t ticksPerFrame_ = 0;

  uint64_t framesRun_ = 0;
  uint64_t pacedFrames_ = 0;  // run while the device was playing
  uint64_t waitingSum_ = 0;
  uint64_t waitingMin_ = std::numeric_limits<uint64_t>::max();
  uint64_t waitingMax_ = 0;
  uint64_t wakeups_ = 0;
  uint64_t underrunsSeen_ = 0;
  std::atomic<bool> audioStarted_{false};  // read by the device's thread
  std::mutex outputMutex_;
  // Last: joined before anything they use goes away.
  std::list<std::jthread> savers_;
};

ScreenLayout Player::layout() const { return view_.layout(arrangement_, smooth_); }

std::pair<double, double> Player::drawingPoint(int x, int y) const {
  int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
  SDL_GetWindowSize(window_.get(), &windowWidth, &windowHeight);
  SDL_GetRendererOutputSize(renderer_.get(), &outputWidth, &outputHeight);
  double scaleX = windowWidth > 0 ? static_cast<double>(outputWidth) / windowWidth : 1;
  double scaleY = windowHeight > 0 ? static_cast<double>(outputHeight) / windowHeight : 1;
  return {(x + 0.5) * scaleX, (y + 0.5) * scaleY};
}

host::InputState Player::liveInput() const {
  host::InputState live = keyboard_.apply(input_.state());
  live.lidClosed = lidClosed_;
  return live;
}

void Player::midiIn(std::span<const uint8_t> bytes) {
  std::lock_guard lock(sessionMutex_);
  bool changed = keyboard_.message(bytes);
  stats_.line("midi in status=", static_cast<int>(bytes[0]), " data=", bytes.size() > 1 ? bytes[1] : 0,
              " frame=", session_.frame(), " line=", session_.line());
  for (const std::string& notice : keyboard_.takeNotices()) show(notice);
  if (changed) noteInputChange();
}

void Player::sendMidi(const std::vector<midi::MidiMessage>& messages) {
  if (!midiOut_) return;
  for (const midi::MidiMessage& message : messages) midiOut_->send(std::span(message.bytes.data(), message.size));
}

void Player::silenceMidi() {
  if (!midiOut_) return;
  for (uint8_t channel = 0; channel < midi::kChannels; channel++) {
    const uint8_t allNotesOff[3] = {static_cast<uint8_t>(0xB0 | channel), 123, 0};
    midiOut_->send(allNotesOff);
  }
}

void Player::noteInputChange() {
  host::InputState live = liveInput();
  if (live == session_.liveInput()) return;
  session_.setInput(live);
  stats_.line("input frame=", session_.frame(), " delivered=", audio_ ? audio_->deliveredFrames() : 0,
              " waiting=", audio_ ? audio_->waitingFrames() : 0, " touching=", live.touching ? 1 : 0,
              " x=", live.touchX, " y=", live.touchY, " buttons=", live.buttons);
}

void Player::toggleFullscreen() {
  fullScreen_.toggle();
  redraw_ = true;
}

void Player::say(const std::string& line, bool error) {
  std::lock_guard lock(outputMutex_);
  (error ? std::cerr : std::cout) << line << std::endl;
}

// A message in the terminal and, for a while, in the window's strip.
void Player::show(const std::string& message, bool error) {
  say("pixitone: " + message, error);
  std::lock_guard lock(outputMutex_);
  message_ = message;
  messageUntil_ = SDL_GetTicks() + kMessageMilliseconds;
  redraw_ = true;
}

void Player::saveScreenshot() {
  uint32_t frames = session_.frame();
  std::string path = freshBase(options_.outputDir, "", {".png"}) + ".png";
  std::string when = frames > 0 ? " (frame " + std::to_string(frames - 1) + ")" : "";
  stats_.line("screenshot frame=", frames > 0 ? frames - 1 : 0, " file=", path);
  // Files are written off the frame loop so that the sound keeps going.
  savers_.emplace_back([this, path, when, screens = session_.screens()] {
    try {
      writeScreensPng(path, screens);
      show("screenshot " + path + when);
    } catch (const std::exception& error) {
      show(std::string("screenshot not saved: ") + error.what(), true);
    }
  });
}

void Player::toggleTake() {
  if (!session_.taking()) {
    takeClicks_.clear();
    session_.startTake();
    show("take from frame " + std::to_string(session_.takeFirst()) + " (F9 stops)");
    stats_.line("take start frame=", session_.takeFirst(), " delivered=", audio_ ? audio_->deliveredFrames() : 0);
    updateTitle();
    return;
  }
  Take take = session_.stopTake();
  if (metronomeInTakes_) mixClicks(take.audio, takeClicks_);
  takeClicks_.clear();
  updateTitle();
  const char* extension = audioFormatExtension(takeFormat_);
  std::string base = freshBase(options_.outputDir, "take-", {".script", extension, ".mid"});
  stats_.line("take stop first=", take.first, " end=", take.end, " base=", base);
  savers_.emplace_back([this, base, extension, take = std::move(take)] {
    std::string scriptPath = base + ".script", wavPath = base + extension, midiPath = base + ".mid";
    try {
      writeTakeAs(take, scriptPath, wavPath, {{midiPath, midi::midiFileBytes(take.midi, take.first, take.end)}});
    } catch (const std::exception& error) {
      show(std::string("take not saved: ") + error.what(), true);
      return;
    }
    show("take of " + std::to_string(take.end - take.first) + " frames saved to " + wavPath + ", " + midiPath +
         " and " + scriptPath);
    say("pixitone: replay with: " + executablePath() + " run " + scriptPath + " --from " + std::to_string(take.first) +
        " --frames " + std::to_string(take.end) + (takeFormat_ == AudioFormat::Wav ? " --wav " : " --audio ") + base +
        "-replay" + extension);
  });
}

void Player::toggleMetronome() {
  metronome_.setOn(!metronome_.on());
  const MetronomeSettings& settings = metronome_.settings();
  stats_.line("metronome ", metronome_.on() ? 1 : 0, " frame=", session_.frame(),
              " position=", audio_ ? audio_->deliveredFrames() + audio_->waitingFrames() : 0);
  if (!metronome_.on()) {
    show("metronome off");
  } else if (!audio_) {
    show("metronome on, but there is no sound device", true);
  } else {
    show("metronome " + std::to_string(settings.tempo) + " bpm, " + std::to_string(settings.beatsPerBar) +
         " beats a bar; arming a track counts in " + std::to_string(settings.countInBars) + " bar" +
         (settings.countInBars == 1 ? "" : "s"));
  }
}

void Player::saveSessionTo(const std::string& path, bool quiet) {
  try {
    saveSession(session_, path);
    if (!quiet) show("session of " + std::to_string(session_.frame()) + " frames saved to " + path);
    stats_.line("session saved frames=", session_.frame(), " file=", path);
  } catch (const std::exception& error) {
    show(std::string("session not saved: ") + error.what(), true);
  }
}

void Player::openSession() {
  if (sessionPath_.empty()) {
    show("no session file to open: save one with Ctrl+S or start with --session FILE", true);
    return;
  }
  try {
    SavedSession saved = loadSession(sessionPath_);
    if (session_.taking()) toggleTake();
    session_.open(std::move(saved.script), saved.frames);
    replayProgress_.reset();
    silenceMidi();
    for (const auto& message : keeper_.takeMessages()) say(message, true);
    replaying_ = session_.replaying();
    show("opening " + sessionPath_);
  } catch (const std::exception& error) {
    show(std::string(error.what()) + "; the session goes on", true);
  }
}

void Player::powerCycle() {
  if (session_.taking()) toggleTake();
  session_.powerOn();
  replayProgress_.reset();
  roll_.reset();
  silenceMidi();
  for (const auto& message : keeper_.takeMessages()) say(message, true);
  show("power off and on: a new session (the last one is in `pixitone sessions`)");
}

// Esc while a session opens: the replay stops and a new session starts;
// the opened one stays whole in the history.
void Player::cancelOpening() {
  uint32_t end = session_.replayEnd();
  session_.powerOn();
  replayProgress_.reset();
  roll_.reset();
  replaying_ = false;
  frameTicks_ = SDL_GetPerformanceCounter();
  updateTitle();
  show("opening stopped; the session of " + std::to_string(end) +
       " frames is kept whole (`pixitone sessions` lists it); a new session starts");
}

void Player::setPaused(bool paused) {
  paused_ = paused;
  if (audio_ && audioStarted_) audio_->setPaused(paused);
  if (!paused) frameTicks_ = SDL_GetPerformanceCounter();
  stats_.line("pause ", paused ? 1 : 0, " frame=", session_.frame());
  show(paused ? "paused (P goes on)" : "going on");
}

void Player::updateTitle() {
  const char* title = session_.taking()      ? "Pixitone - take (F9 stops)"
                      : session_.replaying() ? "Pixitone - opening the session"
                                             : "Pixitone (F1: keys)";
  SDL_SetWindowTitle(window_.get(), title);
}

void Player::control(Control what) {
  switch (what) {
    case Control::Help:
      // Through the pages a small window needs, then closed.
      if (!showHelp_) {
        showHelp_ = true;
        helpPage_ = 0;
      } else if (helpPage_ + 1 < view_.helpPageCount()) {
        helpPage_++;
      } else {
        showHelp_ = false;
      }
      break;
    case Control::CloseHelp:
      showHelp_ = false;
      break;
    case Control::Layout: {
      arrangement_ = nextArrangement(arrangement_);
      show(std::string("layout ") + arrangementName(arrangement_));
      break;
    }
    case Control::Filter:
      smooth_ = !smooth_;
      view_.setSmooth(smooth_);
      show(smooth_ ? "smooth scaling" : "scaling in whole steps");
      break;
    case Control::Highlight:
      highlight_ = !highlight_;
      show(highlight_ ? "touch highlight on" : "touch highlight off");
      break;
    case Control::Roll:
      showRoll_ = !showRoll_;
      show(showRoll_ ? "piano roll on (F10: the upper screen)" : "piano roll off");
      break;
    case Control::NoteNames:
      noteNames_ = !noteNames_;
      show(noteNames_ ? "note names on" : "note names off");
      break;
    case Control::Metronome:
      toggleMetronome();
      break;
    case Control::PowerCycle:
      powerCycle();
      break;
    case Control::Lid:
      lidClosed_ = !lidClosed_;
      show(lidClosed_ ? "lid closed" : "lid open");
      noteInputChange();
      break;
    case Control::Take:
      toggleTake();
      break;
    case Control::Pause:
      setPaused(!paused_);
      break;
    case Control::Mute:
      muted_ = !muted_;
      stats_.line("volume percent=", volume_, " muted=", muted_ ? 1 : 0, " frame=", session_.frame());
      show(muted_ ? "muted" : "sound on");
      break;
    case Control::VolumeDown:
    case Control::VolumeUp:
      volume_ = std::clamp(volume_ + (what == Control::VolumeUp ? kVolumeStep : -kVolumeStep), 0, 100);
      stats_.line("volume percent=", volume_, " muted=", muted_ ? 1 : 0, " frame=", session_.frame());
      show("volume " + std::to_string(volume_) + " %");
      break;
    case Control::FullScreen:
      toggleFullscreen();
      break;
    case Control::Screenshot:
      saveScreenshot();
      break;
    case Control::SaveSession:
      sessionPath_ = freshBase(options_.outputDir, "session-", {".script"}) + ".script";
      saveSessionTo(sessionPath_);
      break;
    case Control::OpenSession:
      openSession();
      break;
    case Control::Quit:
      running_ = false;
      break;
    case Control::None:
      break;
  }
  redraw_ = true;
}

void Player::handleKeyDown(const SDL_KeyboardEvent& key) {
  if (key.repeat) return;
  SDL_Scancode code = key.keysym.scancode;
  if (code == SDL_SCANCODE_ESCAPE && session_.replaying() && !showHelp_) {
    cancelOpening();
    return;
  }
  if (code == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT)) {
    toggleFullscreen();
    return;
  }
  bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
  const KeyAction* action = bindings_.find({code, ctrl});
  if (!action) return;
  if (action->control == Control::None) {
    input_.buttonDown(code, action->button);
  } else {
    control(action->control);
  }
}

void Player::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      running_ = false;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) input_.releaseAll();
      redraw_ = true;
      break;
    case SDL_KEYDOWN:
      handleKeyDown(event.key);
      break;
    case SDL_KEYUP:
      input_.keyUp(event.key.keysym.scancode);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) {
        auto [x, y] = drawingPoint(event.button.x, event.button.y);
        input_.mouseButton(event.type == SDL_MOUSEBUTTONDOWN, layout(), x, y);
      }
      break;
    case SDL_MOUSEMOTION: {
      auto [x, y] = drawingPoint(event.motion.x, event.motion.y);
      input_.mouseMotion(layout(), x, y);
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
      if (SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which)) {
        SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        controllers_[id].reset(controller);
        const char* name = SDL_GameControllerName(controller);
        say(std::string("pixitone: controller ") + (name ? name : "(unnamed)"));
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      input_.controllerRemoved(event.cdevice.which);
      controllers_.erase(event.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      input_.controllerButton(event.cbutton.which, static_cast<SDL_GameControllerButton>(event.cbutton.button),
                              event.type == SDL_CONTROLLERBUTTONDOWN);
      break;
    case SDL_CONTROLLERAXISMOTION:
      input_.controllerAxis(event.caxis.which, static_cast<SDL_GameControllerAxis>(event.caxis.axis),
                            event.caxis.value);
      break;
    default:
      break;
  }
  noteInputChange();
}

bool Player::runLines(bool sound, int lines) {
  if (audio_ && sound && session_.line() == 0) {
    uint64_t waiting = audio_->waitingFrames();
    stats_.line("frame ", session_.frame(), " delivered=", audio_->deliveredFrames(), " waiting=", waiting);
    if (audioStarted_) {
      waitingSum_ += waiting;
      waitingMin_ = std::min(waitingMin_, waiting);
      waitingMax_ = std::max(waitingMax_, waiting);
      pacedFrames_++;
    }
  }
  uint64_t started = SDL_GetPerformanceCounter();
  host::InputState input = session_.nextInput();
  uint32_t frame = session_.frame();
  int line = session_.line();
  if (audio_ && sound && !session_.replaying() && !(input == session_.input())) {
    // Where the new input enters the machine, and the stream position of
    // that scanline's first sample.
    stats_.line("applied frame=", frame, " line=", line,
                " position=", audio_->deliveredFrames() + audio_->waitingFrames(),
                " touching=", input.touching ? 1 : 0);
  }
  std::span<const int16_t> ran = session_.runLines(lines);
  std::vector<int16_t> samples(ran.begin(), ran.end());
  bool ended = session_.frame() != frame;
  if (ended) roll_.frame(frame, session_.framePairs(), session_.instrument());
  noteIfSlow("lines", started, session_.frame());
  // Kept for a take sample for sample with its sound, silence included,
  // so that a metronome switched on within the take lands where it played.
  const bool keepForTake = metronomeInTakes_ && session_.taking() && frame >= session_.takeFirst();
  if (audio_ && sound && (metronome_.on() || keepForTake)) {
    std::vector<int16_t> clicks(samples.size());
    metronome_.render(clicks);
    mixClicks(samples, clicks);
    if (keepForTake) takeClicks_.insert(takeClicks_.end(), clicks.begin(), clicks.end());
  }
  if (audio_ && sound) {
    int gain = muted_ ? 0 : volume_;
    if (gain != 100) {
      for (auto& sample : samples) sample = static_cast<int16_t>(sample * gain / 100);
    }
    audio_->push(samples);
  }
  if (!ended) return false;
  // A track armed for recording: the metronome counts in.
  for (int track = 0; track < PIXITONE_TRACKS; track++) {
    int now = session_.instrument().track[track];
    if (now == PIXITONE_TRACK_WAITING && lastTracks_[track] != PIXITONE_TRACK_WAITING && metronome_.on()) {
      metronome_.countIn();
      stats_.line("count-in frame=", session_.frame() - 1, " track=", track);
    }
    lastTracks_[track] = now;
  }
  if (journal_.ok() != journalOk_) {
    journalOk_ = journal_.ok();
    if (journalOk_) {
      show("the session is being saved again");
    } else {
      show("the session is NOT being saved: " + journal_.error(), true);
    }
  }
  if (stats_.enabled()) {
    // The commands as the runner's --fifo writes them, so that a test can
    // replay the session and compare.
    for (const auto& pair : session_.framePairs()) {
      stats_.line("pair ", pair.frame, " ", pair.code, " ", static_cast<int32_t>(pair.content));
    }
  }
  if (!session_.replaying()) sendMidi(session_.frameMidi());
  if (keyboard_.frameEnded(session_.instrument().fourBands, session_.instrument().liveHz)) noteInputChange();
  char state[160];
  pixitone_state_describe(&session_.instrument(), state, sizeof state);
  if (state != lastState_) {
    lastState_ = state;
    stats_.line("state frame=", session_.frame() - 1, " ", state);
    redraw_ = true;
  }
  framesRun_++;
  framesSinceDraw_ = true;
  if (audio_ && audio_->underruns() != underrunsSeen_) {
    underrunsSeen_ = audio_->underruns();
    stats_.line("underrun frame=", session_.frame(), " total=", underrunsSeen_, " frames=", audio_->underrunFrames());
  }
  return true;
}

// An opened session replays as fast as the machine runs, in slices that
// leave the window responsive, and without sound.
void Player::runReplay() {
  uint64_t started = SDL_GetPerformanceCounter();
  uint64_t slice = static_cast<uint64_t>(kReplaySliceSeconds * static_cast<double>(SDL_GetPerformanceFrequency()));
  // Frames in batches between looks at the clock; the picture and the state
  // strip are brought up to date once a slice.
  constexpr uint32_t kReplayBatchFrames = 64;
  if (!replayProgress_) replayProgress_ = std::make_unique<Progress>("opening", session_.replayEnd(), session_.frame());
  while (session_.replaying() && SDL_GetPerformanceCounter() - started < slice) {
    session_.runReplay(kReplayBatchFrames);
    framesRun_ += kReplayBatchFrames;
  }
  framesSinceDraw_ = true;
  replayProgress_->update(session_.frame());
  if (!session_.replaying()) {
    replayProgress_.reset();
    roll_.reset(session_.frame(), &session_.instrument());
    replaying_ = false;
    if (midiOut_) {
      // The notes the replay left sounding.
      std::vector<midi::MidiMessage> sounding;
      session_.soundingMidi(sounding);
      sendMidi(sounding);
    }
    if (keyboard_.frameEnded(session_.instrument().fourBands, session_.instrument().liveHz)) noteInputChange();
    show("session opened; live from frame " + std::to_string(session_.frame()));
    stats_.line("opened frame=", session_.frame());
    updateTitle();
    frameTicks_ = SDL_GetPerformanceCounter();
  }
}

void Player::runFrames() {
  if (paused_) return;
  if (session_.replaying()) {
    runReplay();
    return;
  }
  if (audio_) return;  // the device's thread runs the frames
  uint64_t now = SDL_GetPerformanceCounter();
  for (int i = 0; i < kMaxFramesAtOnce && now >= frameTicks_; i++) {
    runLines(true);
    frameTicks_ += ticksPerFrame_;
  }
  if (now > frameTicks_ + kMaxFramesAtOnce * ticksPerFrame_) frameTicks_ = now;
}

int Player::waitMilliseconds() const {
  if (session_.replaying() && !paused_) return 0;
  if (paused_) return 100;
  if (audio_) return 50;  // the device's thread wakes the loop after each frame
  uint64_t now = SDL_GetPerformanceCounter();
  if (now >= frameTicks_) return 0;
  return static_cast<int>((frameTicks_ - now) * 1000 / SDL_GetPerformanceFrequency()) + 1;
}

void Player::noteIfSlow(const char* what, uint64_t started, uint32_t frame) {
  double milliseconds =
      static_cast<double>(SDL_GetPerformanceCounter() - started) * 1000 / SDL_GetPerformanceFrequency();
  if (milliseconds > 3) stats_.line("slow ", what, " frame=", frame, " ms=", milliseconds);
}

std::string Player::statusText() {
  if (session_.taking()) {
    // A take started within a frame begins with the next one.
    uint32_t first = session_.takeFirst(), now = session_.frame();
    double seconds = now > first ? (now - first) / kFramesPerSecond : 0.0;
    char text[48];
    std::snprintf(text, sizeof text, "* TAKE %d:%04.1f (F9 stops)", static_cast<int>(seconds) / 60,
                  seconds - 60 * (static_cast<int>(seconds) / 60));
    return text;
  }
  if (paused_) return "PAUSED (P goes on)";
  if (session_.replaying()) {
    if (!replayProgress_) return "opening (Esc stops)";
    return "opening " + replayProgress_->shortText(session_.frame()) + " (Esc stops)";
  }
  {
    std::lock_guard lock(outputMutex_);
    if (SDL_GetTicks() < messageUntil_) return message_;
  }
  return std::string(muted_ ? "muted" : "volume " + std::to_string(volume_) + " %") +
         (lidClosed_ ? "  lid closed" : "") + (metronome_.on() ? "" : "  F1: keys");  // room for the beat
}

void Player::render() {
  uint64_t started = SDL_GetPerformanceCounter();
  if (SDL_GetWindowFlags(window_.get()) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return;
  fullScreen_.check();
  ScreenLayout area = layout();
  if (!view_.prepare(area)) return;
  // What the picture needs, copied while the session is held; drawing
  // happens without it, so that the device's thread can run frames.
  bool upload = framesSinceDraw_.exchange(false) || view_.needsScreens();
  host::Screens screens;
  ViewFrame frame;
  uint32_t frameNumber = 0;
  {
    std::lock_guard<std::recursive_timed_mutex> lock(sessionMutex_);
    frameNumber = session_.frame();
    if (upload) screens = session_.screens();
    frame.touched = session_.input();
    frame.instrument = session_.instrument();
    frame.status = statusText();
    if (showRoll_) rollImage_ = roll_.render();
    frame.beat = metronome_.beatText();
  }
  frame.roll = showRoll_ ? &rollImage_ : nullptr;
  frame.screens = upload ? &screens : nullptr;
  frame.arrangement = arrangement_;
  frame.highlight = highlight_;
  frame.showHelp = showHelp_;
  frame.helpPage = helpPage_;
  frame.noteNames = noteNames_;
  view_.draw(area, frame);
  noteIfSlow("render", started, frameNumber);
  redraw_ = false;
}

// Whatever is open is kept: a take in progress is saved, and the session's
// file, written as it went, is brought up to date and synced. False when
// anything could not be saved.
bool Player::finish() {
  if (session_.taking()) {
    say("pixitone: saving the take in progress");
    toggleTake();
  }
  silenceMidi();
  savers_.clear();  // joins the writers
  if (!journal_.sync()) {
    say("pixitone: the session was NOT saved: " + journal_.error(), true);
    return false;
  }
  say("pixitone: session of " + std::to_string(journal_.frames()) + " frames kept in " + journal_.path() + " (" +
      keeper_.continueHint() + ")");
  return true;
}

void Player::saveOnLostDisplay() {
  // The frame loop or the sound device's thread may hold the session when
  // the connection goes; the one that holds it lets go within a block of
  // scanlines, unless it is this thread, which the recursive lock lets in.
  std::unique_lock lock(sessionMutex_, std::chrono::seconds(2));
  bool saved = finish();
  say(saved ? "pixitone: everything is saved; exiting" : "pixitone: exiting", true);
}

int Player::run() {
  if (!view_.create(helpLines(bindings_.actions()), smooth_)) return 1;
  // Full screen once the window is open, so that F11 knows its size to go back to.
  if (options_.fullscreen) fullScreen_.toggle();
  const char* videoDriver = SDL_GetCurrentVideoDriver();
  if (videoDriver && std::string(videoDriver) == "x11") watchForLostDisplay([this] { saveOnLostDisplay(); });
  updateTitle();
  ticksPerFrame_ = static_cast<uint64_t>(SDL_GetPerformanceFrequency() / kFramesPerSecond);
  frameTicks_ = SDL_GetPerformanceCounter();
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_.get(), &info);
  stats_.line("video driver=", SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "?",
              " renderer=", info.name ? info.name : "?");
  if (audio_) {
    stats_.line("audio driver=", audio_->driverName(), " rate=", AudioOutput::kSampleRate,
                " device_buffer=", audio_->deviceBufferFrames(), " target=", audio_->targetFrames());
  } else {
    stats_.line("audio none");
  }
  stats_.line("volume percent=", volume_, " muted=0");
  if (session_.replaying()) show("opening a session of " + std::to_string(session_.replayEnd()) + " frames");
  if (midiOut_) {
    std::vector<midi::MidiMessage> setup;
    midi::Translation::setup(session_.frame(), setup);
    sendMidi(setup);
  }
  replaying_ = session_.replaying();
  if (audio_) {
    // The scanlines whose sound covers one device buffer: 48 for 144 samples.
    const double samplesPerLine = AudioOutput::kSampleRate / kFramesPerSecond / host::Machine::kLinesPerFrame;
    const int blockLines = std::clamp(static_cast<int>(std::ceil(audio_->deviceBufferFrames() / samplesPerLine)), 1,
                                      host::Machine::kLinesPerFrame);
    stats_.line("block lines=", blockLines);
    audio_->setProducer([this, blockLines] {
      using Produced = AudioOutput::Produced;
      if (replaying_.load()) return Produced::Nothing;
      std::lock_guard<std::recursive_timed_mutex> lock(sessionMutex_);
      if (paused_ || session_.replaying()) return Produced::Nothing;
      return runLines(true, blockLines) ? Produced::Frame : Produced::Sound;
    });
  }
  uint64_t startTicks = SDL_GetPerformanceCounter();
  SDL_Event event;
  auto handleLocked = [this](const SDL_Event& arrived) {
    std::lock_guard<std::recursive_timed_mutex> lock(sessionMutex_);
    handle(arrived);
  };
  while (running_ && pendingSignal.load() == 0) {
    if (auto failure = stats_.takeFailure()) show(*failure + "; playing on without it", true);
    if (audio_) audio_->rearmWake();
    while (running_ && SDL_PollEvent(&event)) handleLocked(event);
    if (!running_) break;
    bool taking = false;
    {
      std::lock_guard<std::recursive_timed_mutex> lock(sessionMutex_);
      runFrames();
      taking = session_.taking();
    }
    if (framesSinceDraw_ || redraw_ || taking) render();
    if (audio_ && !audioStarted_) {
      audioStarted_ = true;
      audio_->start();
    }
    int wait = waitMilliseconds();
    if (wait > 0) {
      wakeups_++;
      if (SDL_WaitEventTimeout(&event, std::min(wait, 100))) handleLocked(event);
    }
  }
  double seconds = static_cast<double>(SDL_GetPerformanceCounter() - startTicks) / SDL_GetPerformanceFrequency();
  if (audio_) {
    audio_->close();
    stats_.line("exit seconds=", seconds, " frames=", framesRun_, " delivered=", audio_->deliveredFrames(),
                " underruns=", audio_->underruns(), " underrun_frames=", audio_->underrunFrames(),
                " late_callbacks=", audio_->lateCallbacks(), " waiting_min=", pacedFrames_ ? waitingMin_ : 0,
                " waiting_mean=", pacedFrames_ ? static_cast<double>(waitingSum_) / pacedFrames_ : 0.0,
                " waiting_max=", waitingMax_, " waits=", wakeups_);
  } else {
    stats_.line("exit seconds=", seconds, " frames=", framesRun_, " waits=", wakeups_);
  }
  int signal = pendingSignal.load();
  if (signal != 0) {
    const char* why = signal == SIGINT ? "interrupted" : signal == SIGHUP ? "hung up" : "terminated";
    say(std::string("pixitone: ") + why + "; saving");
  }
  bool saved = finish();
  if (auto failure = stats_.takeFailure()) say("pixitone: " + *failure, true);
  if (stats_.failed())
    say("pixitone: the stats log " + printablePath(stats_.path()) + " stops where writing it failed", true);
  if (signal != 0) return 128 + signal;
  if (!saved) return 1;
  return stats_.failed() ? kExitBadInput : 0;
}

// Where the MIDI input's thread hands its messages: the player while it runs.
class MidiTarget {
 public:
  void set(Player* player) {
    std::lock_guard lock(mutex_);
    player_ = player;
  }
  void deliver(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    if (player_) player_->midiIn(bytes);
  }

 private:
  std::mutex mutex_;
  Player* player_ = nullptr;
};

// The output folder must exist and take files before anything is made.
std::string outputDirProblem(const std::string& directory) {
  std::error_code error;
  if (!std::filesystem::exists(directory, error)) return "--output-dir " + directory + ": no such folder";
  if (!std::filesystem::is_directory(directory, error)) return "--output-dir " + directory + ": not a folder";
  if (access(directory.c_str(), W_OK | X_OK) != 0) return "--output-dir " + directory + ": cannot write there";
  return "";
}

}  // namespace

int runPlayer(const PlayerOptions& options) {
  if (std::string problem = outputDirProblem(options.outputDir); !problem.empty()) {
    std::cerr << "pixitone: " << problem << "\n";
    return kExitBadInput;
  }
  // A settings file that cannot be read is refused (a missing one only
  // when it was asked for); what it says wrongly is warned about, on the
  // terminal and, in short, in the window's strip.
  std::vector<std::string> warnings;
  std::string configPath = options.configPath.empty() ? defaultConfigPath() : options.configPath;
  PlayerConfig config = loadConfig(configPath, !options.configPath.empty(), warnings);
  KeyBindings bindings(keyTable(), config.keys, configPath, warnings, config.keyLines);
  for (const auto& warning : warnings) std::cerr << "pixitone: " << warning << "\n";
  std::string settingsNotice;
  if (!warnings.empty()) {
    std::string file = std::filesystem::path(configPath).filename().string();
    settingsNotice = file + ": " + std::to_string(warnings.size()) + (warnings.size() == 1 ? " problem" : " problems") +
                     ", see the terminal";
  }
  if (options.scale > 0) config.scale = options.scale;

  // A bad script is refused before any window opens; a bad session file
  // only means a fresh start.
  std::optional<InputScript> script;
  if (!options.script.empty()) script = loadScript(options.script);
  std::unique_ptr<MidiOutput> midiOut;
  if (options.midiOut) {
    std::string error;
    midiOut = MidiOutput::open(options.midiOutPort, error);
    if (!midiOut) {
      std::cerr << "pixitone: --midi-out: " << error << "\n";
      return kExitBadInput;
    }
    std::cout << "pixitone: MIDI out to " << midiOut->description() << std::endl;
  }
  // The input opens before the window, so that a wrong port is said at
  // once; what arrives before the player runs is dropped.
  MidiTarget midiTarget;
  std::unique_ptr<MidiInput> midiIn;
  if (options.midiIn) {
    std::string error;
    midiIn = MidiInput::open(
        options.midiInPort, [&midiTarget](std::span<const uint8_t> bytes) { midiTarget.deliver(bytes); }, error);
    if (!midiIn) {
      std::cerr << "pixitone: --midi-in: " << error << "\n";
      return kExitBadInput;
    }
    std::cout << "pixitone: MIDI in from " << midiIn->description() << std::endl;
  }

  // The log is made before any window opens, so that a file that cannot
  // be made is refused at once.
  const char* statsVariable = std::getenv("PIXITONE_PLAYER_STATS");
  StatsLog stats(options.statsPath.empty() && statsVariable ? statsVariable : options.statsPath);
  if (!stats.openError().empty()) {
    std::cerr << "pixitone: cannot write the stats log " << printablePath(stats.path()) << ": " << stats.openError()
              << "\n";
    return kExitBadInput;
  }

  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Without a Wayland display named or a runtime folder to find one in, no
  // Wayland connection can be made, and trying only prints the Wayland
  // library's own complaint; the other window systems are tried as usual.
  if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("XDG_RUNTIME_DIR")) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm,offscreen,dummy");
  }
  sdl::Library library(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  std::string noDisplay = library.ok() ? "" : SDL_GetError();
  if (library.ok() && !std::getenv("SDL_VIDEODRIVER")) {
    // SDL falls back to drivers that draw nowhere; only asked for are they a display.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (driver == "offscreen" || driver == "dummy") noDisplay = "no window system, only SDL's " + driver + " driver";
  }
  if (!noDisplay.empty()) {
    std::cerr << "pixitone: cannot play without a display (" << noDisplay
              << "); `pixitone run SCRIPT` and `pixitone demo` work headless\n";
    return kExitBadInput;
  }
  // The session is written as it goes to the state folder (session_keeper.h).
  std::optional<SessionKeeper> keeper;
  std::optional<SavedSession> saved;
  try {
    keeper.emplace(stateDirectory());
    saved = keeper->find({options.session, options.resume, options.previous});
  } catch (const UsageError& error) {
    std::cerr << "pixitone: " << error.what() << "\n";
    return kExitBadInput;
  } catch (const RunError& error) {
    std::cerr << "pixitone: " << error.what() << "\n";
    return 1;
  }
  Session session(options.programs);
  SessionJournal& journal = keeper->start(session);
  if (script) {
    session.open(std::move(*script));
  } else if (saved) {
    session.open(std::move(saved->script), saved->frames);
  } else {
    journal.powerOn();
  }
  for (const auto& message : keeper->takeMessages()) std::cerr << message << "\n";
  if (!journal.ok()) std::cerr << "pixitone: warning: " << journal.error() << "\n";

  for (int signal : {SIGINT, SIGTERM, SIGHUP}) catchUnlessIgnored(signal, onSignal);
  // A display server that goes away mid-write would end the process with
  // SIGPIPE before the X library could report the lost connection (and the
  // session be saved); ignored, the write fails and the report follows.
  std::signal(SIGPIPE, SIG_IGN);
  sdl::Subsystem controllers(SDL_INIT_GAMECONTROLLER);
  if (!controllers.ok()) std::cerr << "pixitone: no game controller support: " << SDL_GetError() << "\n";

  PixelRect size = arrangementSize(config.layout);
  int scale = std::clamp(config.scale, 1, 8);
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    int fits = std::max(1, std::min(usable.w / size.w, usable.h / size.h));
    if (scale > fits) {
      std::cerr << "pixitone: scale " << scale << " does not fit the display; using " << fits << "\n";
      scale = fits;
    }
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  sdl::Window window(SDL_CreateWindow("Pixitone", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w * scale,
                                      size.h * scale, flags));
  if (!window) {
    std::cerr << "pixitone: cannot open a window: " << SDL_GetError() << "\n";
    return 1;
  }
  SDL_SetWindowMinimumSize(window.get(), kScreenWidth / 2, (kScreenHeight + kStripHeight) / 2);
  // No vertical sync: presenting must never block the frame loop, which
  // follows the audio clock.
  sdl::Renderer renderer(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_ACCELERATED));
  if (renderer && !std::getenv("SDL_RENDER_DRIVER") && drawsWithSoftwareGl(renderer.get())) {
    // A GL rasterised on the CPU costs more than SDL's own blitter into a
    // shared-memory image.
    renderer.reset();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer) {
    std::cerr << "pixitone: cannot draw into the window: " << SDL_GetError() << "\n";
    return 1;
  }

  uint32_t wakeEvent = SDL_RegisterEvents(1);
  std::string audioError;
  std::unique_ptr<AudioOutput> audio;
  if (wakeEvent != static_cast<uint32_t>(-1)) audio = AudioOutput::open(wakeEvent, config.audioBuffer, audioError);
  if (!audio) {
    std::cerr << "pixitone: warning: no sound (" << (audioError.empty() ? "no event for the audio clock" : audioError)
              << "); running silent\n";
  }
  Player player(options, config, std::move(bindings), stats, session, *keeper, std::move(window), std::move(renderer),
                std::move(audio), keeper->foundPath(), std::move(midiOut), settingsNotice);
  midiTarget.set(&player);
  int status = player.run();
  midiTarget.set(nullptr);  // the MIDI input's thread no longer reaches it
  return status;
}

}  // namespace pixitone
