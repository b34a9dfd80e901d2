// What the player does to the console at a moment: stylus, buttons, lid.
#pragma once

#include <cstdint>

namespace pixitone::host {

struct InputState {
  bool touching = false;
  int touchX = 0;        // lower-screen pixel, 0..255
  int touchY = 0;        // 0..191
  uint16_t buttons = 0;  // Button bits (keys.h)
  bool lidClosed = false;
  bool operator==(const InputState&) const = default;
};

}  // namespace pixitone::host
