#include "full_screen.h"

#include <SDL_syswm.h>

#include <iostream>

namespace pixitone {

namespace {
// A window manager answers within a few frames.
constexpr uint32_t kAnswerMilliseconds = 300;
}  // namespace

// The window's size as the X server has it. SDL reports the size it asked
// for, which a missing window manager never gave. SDL loads Xlib itself;
// the player borrows its function rather than linking Xlib.
bool FullScreen::covers() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  static void* xlib = SDL_LoadObject("libX11.so.6");
  using GetGeometry = int (*)(Display*, ::Window, ::Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
  auto getGeometry = xlib ? reinterpret_cast<GetGeometry>(SDL_LoadFunction(xlib, "XGetGeometry")) : nullptr;
  int display = SDL_GetWindowDisplayIndex(window_);
  SDL_Rect bounds{};
  if (!getGeometry || display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return true;
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!getGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth)) return true;
  return static_cast<int>(w) >= bounds.w && static_cast<int>(h) >= bounds.h;
}

void FullScreen::toggle() {
  checkAt_ = 0;
  if (full_) {
    full_ = false;
    if (byHand_) {
      byHand_ = false;
      SDL_SetWindowBordered(window_, SDL_TRUE);
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
      SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
      return;
    }
    if (SDL_SetWindowFullscreen(window_, 0) != 0) {
      std::cerr << "pixitone: cannot leave full screen: " << SDL_GetError() << "\n";
    }
    return;
  }
  SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
  SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
  if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    std::cerr << "pixitone: cannot switch full screen: " << SDL_GetError() << "\n";
  }
  full_ = true;
  checkAt_ = SDL_GetTicks() + kAnswerMilliseconds;
}

bool FullScreen::check() {
  if (checkAt_ == 0 || !SDL_TICKS_PASSED(SDL_GetTicks(), checkAt_)) return false;
  checkAt_ = 0;
  if (!full_ || covers()) return false;
  // Nobody made the window full screen: cover the display by hand.
  SDL_SetWindowFullscreen(window_, 0);
  int display = SDL_GetWindowDisplayIndex(window_);
  SDL_Rect bounds{};
  if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return false;
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowPosition(window_, bounds.x, bounds.y);
  SDL_SetWindowSize(window_, bounds.w, bounds.h);
  SDL_RaiseWindow(window_);
  byHand_ = true;
  return true;
}

}  // namespace pixitone
