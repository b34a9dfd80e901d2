// The window's picture: both screens, the hinge between them, the touched
// column, the state strip and the key help, through SDL's renderer. With
// SDL's software renderer the screens and the strip are made at the
// window's whole-number scale and opaque, so that presenting copies them
// without scaling or blending (the scaled blit was the larger part of the
// player's drawing time), and only a screen that changed is uploaded.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "instrument_state.h"
#include "machine.h"
#include "player_layout.h"
#include "player_sdl.h"

namespace pixitone {

// What one picture shows.
struct ViewFrame {
  const host::Screens* screens = nullptr;  // new pixels, or nothing: keep the last
  host::InputState touched;
  PixitoneInstrumentState instrument{};
  std::string status;
  Arrangement arrangement = Arrangement::Stacked;
  bool highlight = true;
  bool showHelp = false;
  int helpPage = 0;
  bool noteNames = false;  // what each column plays, over the lower screen
  std::string beat;        // the metronome's part of the strip
};

class PlayerView {
 public:
  // Draws into the window with the renderer; both outlive the view.
  PlayerView(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {}

  // The textures; false (with a message) when the renderer makes none.
  bool create(const std::vector<std::string>& help, bool smooth);
  ScreenLayout layout(Arrangement arrangement, bool smooth) const;
  void setSmooth(bool smooth);
  // Fits the textures to the layout's scale; false when none can be made.
  bool prepare(const ScreenLayout& area);
  // After prepare: whether the screens must be given anew (new textures).
  bool needsScreens() const { return rescaled_; }
  void draw(const ScreenLayout& area, const ViewFrame& frame);
  // Pages the key help took at the last drawing (small windows need more).
  int helpPageCount() const { return helpPageCount_; }

 private:
  bool createScreensTexture(int scale);
  void drawStrip(const ScreenLayout& area, const ViewFrame& frame);
  void drawHelp(const ScreenLayout& area, int page);
  void drawNoteNames(const ScreenLayout& area, const PixitoneInstrumentState& instrument);

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  sdl::Texture screens_;
  sdl::Texture help_;
  sdl::Texture strip_;
  std::array<uint32_t, 0x8000> colours_{};
  bool smooth_ = false;
  bool prescale_ = false;
  bool rescaled_ = false;
  int textureScale_ = 1;
  Uint32 textureFormat_ = SDL_PIXELFORMAT_ARGB8888;
  host::Screens lastScreens_;
  bool uploadedOnce_ = false;
  std::vector<std::string> stripLines_;
  int stripWidth_ = 0;
  int stripScale_ = 0;
  int stripRows_ = 0;
  std::vector<std::string> helpLines_;
  std::vector<std::string> helpShown_;  // the page in help_
  int helpPageCount_ = 1;
  sdl::Texture notes_;
  int notesShown_ = -1;  // the bands and R the texture shows
};

}  // namespace pixitone
