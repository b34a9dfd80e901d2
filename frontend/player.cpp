#include "player.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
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
#include <thread>

#include "demo.h"
#include "host_paths.h"
#include "input_script.h"
#include "player_audio.h"
#include "player_input.h"
#include "player_layout.h"
#include "player_overlay.h"
#include "player_sdl.h"
#include "player_session.h"

namespace pixitone {

namespace {

// The scanline clock: 16.756991 MHz timer ticks, 1065 a line, 263 lines.
constexpr double kFramesPerSecond = host::Machine::kFramesPerSecond;
// Frames run at most in one go after a stall, so that a stalled window
// does not turn into a burst of sound.
constexpr int kMaxFramesAtOnce = 6;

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
class StatsLog {
 public:
  explicit StatsLog(const std::string& path) {
    if (path.empty()) return;
    file_.open(path, std::ios::trunc);
    if (!file_) std::cerr << "pixitone: cannot write the stats log " << path << "\n";
  }
  bool enabled() const { return file_.is_open() && file_.good(); }
  template <typename... Parts>
  void line(const Parts&... parts) {
    if (!enabled()) return;
    ((file_ << parts), ...);
    file_ << std::endl;
  }

 private:
  std::ofstream file_;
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
  Player(const PlayerOptions& options, PlayerSession& session, sdl::Window window, sdl::Renderer renderer,
         std::unique_ptr<AudioOutput> audio, uint32_t wakeEvent)
      : options_(options),
        session_(session),
        window_(std::move(window)),
        renderer_(std::move(renderer)),
        audio_(std::move(audio)),
        wakeEvent_(wakeEvent),
        stats_(options.statsPath.empty() && std::getenv("PIXITONE_PLAYER_STATS")
                   ? std::getenv("PIXITONE_PLAYER_STATS")
                   : options.statsPath) {}

  int run();

 private:
  bool createTextures();
  bool createScreensTexture(int scale);
  void handle(const SDL_Event& event);
  void handleKeyDown(const SDL_KeyboardEvent& key);
  void runFrames();
  void runOneFrame();
  void render();
  void noteIfSlow(const char* what, uint64_t started);
  void updateTitle();
  ScreenLayout layout() const;
  // Mouse position in drawing-area pixels (they differ from window
  // coordinates on high-density displays).
  std::pair<double, double> drawingPoint(int x, int y) const;
  void noteInputChange();
  void toggleFullscreen();
  void saveScreenshot();
  void toggleRecording();
  void say(const std::string& line, bool error = false);
  int waitMilliseconds() const;

  const PlayerOptions& options_;
  PlayerSession& session_;
  sdl::Window window_;
  sdl::Renderer renderer_;
  sdl::Texture screens_;
  sdl::Texture help_;
  std::unique_ptr<AudioOutput> audio_;
  uint32_t wakeEvent_;
  std::map<SDL_JoystickID, sdl::GameController> controllers_;
  InputMapper input_;
  std::array<uint32_t, 0x8000> colours_{};
  host::InputState lastLive_;
  StatsLog stats_;

  bool running_ = true;
  bool showHelp_ = false;
  bool redraw_ = true;
  bool framesSinceDraw_ = false;
  // With SDL's software renderer the screens texture is made at the window's
  // whole-number scale, so that presenting copies it without scaling (the
  // scaled blit was the larger part of the player's drawing time).
  bool prescale_ = false;
  int textureScale_ = 1;
  Uint32 textureFormat_ = SDL_PIXELFORMAT_ARGB8888;
  uint64_t frameTicks_ = 0;   // silent pacing: performance counter of the next frame
  uint64_t ticksPerFrame_ = 0;

  uint64_t framesRun_ = 0;
  uint64_t pacedFrames_ = 0;  // run while the device was playing
  uint64_t waitingSum_ = 0;
  uint64_t waitingMin_ = std::numeric_limits<uint64_t>::max();
  uint64_t waitingMax_ = 0;
  uint64_t wakeups_ = 0;
  uint64_t underrunsSeen_ = 0;
  bool audioStarted_ = false;
  std::mutex outputMutex_;
  // Last: joined before anything they use goes away.
  std::list<std::jthread> savers_;
};

bool Player::createTextures() {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The screenshot's colours for every 15-bit value, as 32-bit pixels the
  // renderer takes without converting.
  host::ScreenPixels ramp{};
  for (std::size_t value = 0; value < colours_.size(); value++) ramp[value] = static_cast<uint16_t>(value);
  std::vector<uint8_t> rgb(ramp.size() * 3);
  host::toRgb888(ramp, rgb.data());
  for (std::size_t value = 0; value < colours_.size(); value++) {
    colours_[value] = 0xFF000000u | rgb[value * 3] << 16 | rgb[value * 3 + 1] << 8 | rgb[value * 3 + 2];
  }
  SDL_RendererInfo info{};
  prescale_ = SDL_GetRendererInfo(renderer_.get(), &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  // The colours are 0xFFRRGGBB, which a window of 32-bit XRGB takes as it is.
  if (prescale_ && SDL_GetWindowPixelFormat(window_.get()) == SDL_PIXELFORMAT_RGB888) {
    textureFormat_ = SDL_PIXELFORMAT_RGB888;
  }
  createScreensTexture(1);
  help_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, kStackedWidth,
                                kStackedHeight));
  if (!screens_ || !help_) {
    std::cerr << "pixitone: cannot create textures: " << SDL_GetError() << "\n";
    return false;
  }
  std::vector<uint8_t> overlay = renderHelpOverlay(kStackedWidth, kStackedHeight);
  SDL_UpdateTexture(help_.get(), nullptr, overlay.data(), kStackedWidth * 4);
  SDL_SetTextureBlendMode(help_.get(), SDL_BLENDMODE_BLEND);
  return true;
}

bool Player::createScreensTexture(int scale) {
  screens_.reset(SDL_CreateTexture(renderer_.get(), textureFormat_, SDL_TEXTUREACCESS_STREAMING,
                                   host::kScreenWidth * scale, 2 * host::kScreenHeight * scale));
  textureScale_ = scale;
  return screens_ != nullptr;
}

ScreenLayout Player::layout() const {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  return layoutScreens(width, height);
}

std::pair<double, double> Player::drawingPoint(int x, int y) const {
  int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
  SDL_GetWindowSize(window_.get(), &windowWidth, &windowHeight);
  SDL_GetRendererOutputSize(renderer_.get(), &outputWidth, &outputHeight);
  double scaleX = windowWidth > 0 ? static_cast<double>(outputWidth) / windowWidth : 1;
  double scaleY = windowHeight > 0 ? static_cast<double>(outputHeight) / windowHeight : 1;
  return {(x + 0.5) * scaleX, (y + 0.5) * scaleY};
}

void Player::noteInputChange() {
  host::InputState live = input_.state();
  if (live == lastLive_) return;
  lastLive_ = live;
  stats_.line("input frame=", session_.frame(), " delivered=", audio_ ? audio_->deliveredFrames() : 0,
              " waiting=", audio_ ? audio_->waitingFrames() : 0, " touching=", live.touching ? 1 : 0,
              " x=", live.touchX, " y=", live.touchY, " buttons=", live.buttons);
}

void Player::toggleFullscreen() {
  bool full = SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    std::cerr << "pixitone: cannot switch full screen: " << SDL_GetError() << "\n";
  }
  redraw_ = true;
}

void Player::say(const std::string& line, bool error) {
  std::lock_guard lock(outputMutex_);
  (error ? std::cerr : std::cout) << line << std::endl;
}

void Player::saveScreenshot() {
  uint32_t frames = session_.frame();
  std::string path = freshBase(options_.outputDir, "", {".png"}) + ".png";
  std::string when = frames > 0 ? " (frame " + std::to_string(frames - 1) +
                                      (session_.recording() ? " of the recording)" : ")")
                                : "";
  stats_.line("screenshot frame=", frames > 0 ? frames - 1 : 0, " file=", path);
  // Files are written off the frame loop so that the sound keeps going.
  savers_.emplace_back([this, path, when, screens = session_.machine().screens()] {
    try {
      writeScreensPng(path, screens);
      say("pixitone: screenshot " + path + when);
    } catch (const std::exception& error) {
      say(std::string("pixitone: screenshot not saved: ") + error.what(), true);
    }
  });
}

void Player::toggleRecording() {
  if (!session_.recording()) {
    uint64_t started = SDL_GetPerformanceCounter();
    session_.startRecording();
    noteIfSlow("power-on", started);
    say("pixitone: recording from a fresh power-on (F9 stops)");
    stats_.line("record start delivered=", audio_ ? audio_->deliveredFrames() : 0);
    updateTitle();
    return;
  }
  SessionRecording recording = session_.stopRecording();
  updateTitle();
  std::string base = freshBase(options_.outputDir, "session-", {".script", ".wav"});
  stats_.line("record stop frames=", recording.frames, " base=", base);
  savers_.emplace_back([this, base, recording = std::move(recording)] {
    std::string scriptPath = base + ".script", wavPath = base + ".wav";
    try {
      writeRecording(recording, scriptPath, wavPath);
    } catch (const std::exception& error) {
      say(std::string("pixitone: recording not saved: ") + error.what(), true);
      return;
    }
    say("pixitone: recorded " + std::to_string(recording.frames) + " frames to " + wavPath + " and " + scriptPath +
        "\npixitone: replay with: " + executablePath() + " run " + scriptPath + " --frames " +
        std::to_string(recording.frames) + " --wav " + base + "-replay.wav");
  });
}

void Player::updateTitle() {
  const char* title = session_.recording()   ? "Pixitone - recording (F9 stops)"
                      : session_.replaying() ? "Pixitone - replaying"
                                             : "Pixitone (F1: keys)";
  SDL_SetWindowTitle(window_.get(), title);
}

void Player::handleKeyDown(const SDL_KeyboardEvent& key) {
  if (key.repeat) return;
  SDL_Scancode code = key.keysym.scancode;
  if (code == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT)) {
    toggleFullscreen();
    return;
  }
  switch (code) {
    case SDL_SCANCODE_F1: showHelp_ = !showHelp_, redraw_ = true; return;
    case SDL_SCANCODE_ESCAPE: showHelp_ = false, redraw_ = true; return;
    case SDL_SCANCODE_F9: toggleRecording(); return;
    case SDL_SCANCODE_F11: toggleFullscreen(); return;
    case SDL_SCANCODE_F12: saveScreenshot(); return;
    default: input_.keyDown(code);
  }
}

void Player::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: running_ = false; break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) input_.releaseAll();
      redraw_ = true;
      break;
    case SDL_KEYDOWN: handleKeyDown(event.key); break;
    case SDL_KEYUP: input_.keyUp(event.key.keysym.scancode); break;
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
        std::cout << "pixitone: controller " << (name ? name : "(unnamed)") << std::endl;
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
    default: break;
  }
  noteInputChange();
}

void Player::runOneFrame() {
  if (audio_) {
    uint64_t waiting = audio_->waitingFrames();
    stats_.line("frame ", session_.frame(), " delivered=", audio_->deliveredFrames(), " waiting=", waiting);
    if (audioStarted_) {
      waitingSum_ += waiting;
      waitingMin_ = std::min(waitingMin_, waiting);
      waitingMax_ = std::max(waitingMax_, waiting);
      pacedFrames_++;
    }
  }
  bool wasReplaying = session_.replaying();
  uint32_t frame = session_.frame();
  uint64_t started = SDL_GetPerformanceCounter();
  std::vector<int16_t> sound = session_.runFrame(input_.state());
  noteIfSlow("frame", started);
  if (audio_) audio_->push(sound);
  if (wasReplaying && !session_.replaying()) {
    say("pixitone: replay finished; live input from frame " + std::to_string(frame));
    updateTitle();
  }
  framesRun_++;
  framesSinceDraw_ = true;
  if (audio_ && audio_->underruns() != underrunsSeen_) {
    underrunsSeen_ = audio_->underruns();
    stats_.line("underrun frame=", session_.frame(), " total=", underrunsSeen_, " frames=", audio_->underrunFrames());
  }
}

void Player::runFrames() {
  if (audio_) {
    audio_->rearmWake();
    for (int i = 0; i < kMaxFramesAtOnce && audio_->wantsFrame(); i++) runOneFrame();
    return;
  }
  uint64_t now = SDL_GetPerformanceCounter();
  for (int i = 0; i < kMaxFramesAtOnce && now >= frameTicks_; i++) {
    runOneFrame();
    frameTicks_ += ticksPerFrame_;
  }
  if (now > frameTicks_ + kMaxFramesAtOnce * ticksPerFrame_) frameTicks_ = now;
}

int Player::waitMilliseconds() const {
  if (audio_) {
    // The callback's wake event usually comes first; this bounds the wait
    // should a driver not deliver it.
    return audio_->millisecondsUntilWanted() + audio_->deviceBufferFrames() * 1000 / AudioOutput::kSampleRate;
  }
  uint64_t now = SDL_GetPerformanceCounter();
  if (now >= frameTicks_) return 0;
  return static_cast<int>((frameTicks_ - now) * 1000 / SDL_GetPerformanceFrequency()) + 1;
}

void Player::noteIfSlow(const char* what, uint64_t started) {
  double milliseconds = static_cast<double>(SDL_GetPerformanceCounter() - started) * 1000 / SDL_GetPerformanceFrequency();
  if (milliseconds > 3) stats_.line("slow ", what, " frame=", session_.frame(), " ms=", milliseconds);
}

void Player::render() {
  uint64_t started = SDL_GetPerformanceCounter();
  if (SDL_GetWindowFlags(window_.get()) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return;
  ScreenLayout area = layout();
  int scale = prescale_ ? std::max(1, static_cast<int>(area.scale)) : 1;
  bool rescaled = scale != textureScale_;
  if (rescaled && !createScreensTexture(scale)) {
    prescale_ = false;  // too large a texture: let the renderer scale, as elsewhere
    if (!createScreensTexture(1)) return;
  }
  if (framesSinceDraw_ || rescaled) {
    host::Screens screens = session_.machine().screens();
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(screens_.get(), nullptr, &pixels, &pitch) == 0) {
      auto* bytes = static_cast<uint8_t*>(pixels);
      const int s = textureScale_;
      for (int y = 0; y < 2 * host::kScreenHeight; y++) {
        const uint16_t* source = (y < host::kScreenHeight ? screens.upper.data() : screens.lower.data()) +
                                 (y % host::kScreenHeight) * host::kScreenWidth;
        uint8_t* first = bytes + static_cast<std::ptrdiff_t>(y) * s * pitch;
        auto* row = reinterpret_cast<uint32_t*>(first);
        for (int x = 0; x < host::kScreenWidth; x++) {
          uint32_t colour = colours_[source[x] & 0x7FFF];
          for (int k = 0; k < s; k++) row[x * s + k] = colour;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(host::kScreenWidth) * s * 4;
        for (int k = 1; k < s; k++) std::memcpy(first + static_cast<std::ptrdiff_t>(k) * pitch, first, rowBytes);
      }
      SDL_UnlockTexture(screens_.get());
    }
    framesSinceDraw_ = false;
    noteIfSlow("upload", started);
  }
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  const int width = host::kScreenWidth * textureScale_, height = host::kScreenHeight * textureScale_;
  const SDL_Rect upperSource{0, 0, width, height};
  const SDL_Rect lowerSource{0, height, width, height};
  const SDL_Rect upper{area.upper.x, area.upper.y, area.upper.w, area.upper.h};
  const SDL_Rect lower{area.lower.x, area.lower.y, area.lower.w, area.lower.h};
  SDL_RenderCopy(renderer_.get(), screens_.get(), &upperSource, &upper);
  SDL_RenderCopy(renderer_.get(), screens_.get(), &lowerSource, &lower);
  if (showHelp_) {
    const SDL_Rect whole{area.whole.x, area.whole.y, area.whole.w, area.whole.h};
    SDL_RenderCopy(renderer_.get(), help_.get(), nullptr, &whole);
  }
  SDL_RenderPresent(renderer_.get());
  noteIfSlow("render", started);
  redraw_ = false;
}

int Player::run() {
  if (!createTextures()) return 1;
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
  uint64_t startTicks = SDL_GetPerformanceCounter();
  SDL_Event event;
  while (running_) {
    while (running_ && SDL_PollEvent(&event)) handle(event);
    if (!running_) break;
    runFrames();
    if (framesSinceDraw_ || redraw_) render();
    if (audio_ && !audioStarted_) {
      audio_->start();
      audioStarted_ = true;
    }
    int wait = waitMilliseconds();
    if (wait > 0) {
      wakeups_++;
      if (SDL_WaitEventTimeout(&event, std::min(wait, 100))) handle(event);
    }
  }
  double seconds = static_cast<double>(SDL_GetPerformanceCounter() - startTicks) / SDL_GetPerformanceFrequency();
  if (audio_) {
    audio_->close();
    stats_.line("exit seconds=", seconds, " frames=", framesRun_, " delivered=", audio_->deliveredFrames(),
                " underruns=", audio_->underruns(), " underrun_frames=", audio_->underrunFrames(),
                " waiting_min=", pacedFrames_ ? waitingMin_ : 0, " waiting_mean=",
                pacedFrames_ ? static_cast<double>(waitingSum_) / pacedFrames_ : 0.0, " waiting_max=", waitingMax_,
                " waits=", wakeups_);
  } else {
    stats_.line("exit seconds=", seconds, " frames=", framesRun_, " waits=", wakeups_);
  }
  if (session_.recording()) {
    std::cout << "pixitone: the window closed while recording; saving the recording" << std::endl;
    toggleRecording();
  }
  return 0;
}

}  // namespace

int runPlayer(const PlayerOptions& options) {
  // Bad input is reported before any window opens.
  std::optional<InputScript> script;
  if (!options.script.empty()) script = loadScript(options.script);
  PlayerSession session(options.programs);
  if (script) session.replay(std::move(*script));

  sdl::Library library(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  std::string noDisplay = library.ok() ? "" : SDL_GetError();
  if (library.ok() && !std::getenv("SDL_VIDEODRIVER")) {
    // SDL falls back to drivers that draw nowhere; only asked for are they a display.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (driver == "offscreen" || driver == "dummy") noDisplay = "no window system, only SDL's " + driver + " driver";
  }
  if (!noDisplay.empty()) {
    std::cerr << "pixitone: no display (" << noDisplay
              << "); rendering the demo headless into pixitone-demo.wav and pixitone-demo.png instead\n";
    return renderDemo(options.programs, "pixitone-demo.wav", "pixitone-demo.png");
  }
  sdl::Subsystem controllers(SDL_INIT_GAMECONTROLLER);
  if (!controllers.ok()) std::cerr << "pixitone: no game controller support: " << SDL_GetError() << "\n";

  int scale = std::clamp(options.scale, 1, 8);
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    int fits = std::max(1, std::min(usable.w / kStackedWidth, usable.h / kStackedHeight));
    if (scale > fits) {
      std::cerr << "pixitone: scale " << scale << " does not fit the display; using " << fits << "\n";
      scale = fits;
    }
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  sdl::Window window(SDL_CreateWindow("Pixitone", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      kStackedWidth * scale, kStackedHeight * scale, flags));
  if (!window) {
    std::cerr << "pixitone: cannot open a window: " << SDL_GetError() << "\n";
    return 1;
  }
  SDL_SetWindowMinimumSize(window.get(), kStackedWidth / 2, kStackedHeight / 2);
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
  if (wakeEvent != static_cast<uint32_t>(-1)) audio = AudioOutput::open(wakeEvent, audioError);
  if (!audio) {
    std::cerr << "pixitone: warning: no sound (" << (audioError.empty() ? "no event for the audio clock" : audioError)
              << "); running silent\n";
  }
  Player player(options, session, std::move(window), std::move(renderer), std::move(audio), wakeEvent);
  return player.run();
}

}  // namespace pixitone
