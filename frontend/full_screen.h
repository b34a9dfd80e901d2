// Full screen for the player's window. SDL asks the window manager for it;
// with no window manager (a bare X server, a kiosk) nobody answers and the
// window keeps its size. So a moment after asking, the window is looked at,
// and if it does not cover its display it is made borderless and placed
// over the display's whole bounds by hand; leaving full screen puts it back.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace pixitone {

class FullScreen {
 public:
  explicit FullScreen(SDL_Window* window) : window_(window) {}
  void toggle();
  bool full() const { return full_; }
  // Called often (every frame drawn); true when it moved the window.
  bool check();

 private:
  bool covers() const;

  SDL_Window* window_;
  bool full_ = false;
  bool byHand_ = false;  // placed over the display without the window manager
  uint32_t checkAt_ = 0;
  SDL_Rect windowed_{};  // where the window was before
};

}  // namespace pixitone
