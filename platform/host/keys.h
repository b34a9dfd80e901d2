// The key registers: KEYINPUT (A..L, both processors) and the sound
// processor's EXTKEYIN (X, Y, pen, hinge). Buttons read 0 while pressed.
#pragma once

#include <cstdint>

#include "buttons.h"

namespace pixitone::host {

// Buttons as the held-button word has them.
enum Button : uint16_t {
  kButtonA = KEY_A,
  kButtonB = KEY_B,
  kButtonSelect = KEY_SELECT,
  kButtonStart = KEY_START,
  kButtonRight = KEY_RIGHT,
  kButtonLeft = KEY_LEFT,
  kButtonUp = KEY_UP,
  kButtonDown = KEY_DOWN,
  kButtonR = KEY_R,
  kButtonL = KEY_L,
  kButtonX = KEY_X,
  kButtonY = KEY_Y,
};

class Keys {
 public:
  void reset() { buttons_ = 0, penDown_ = false, lidClosed_ = false; }
  void setButtons(uint16_t buttons) { buttons_ = buttons; }
  void setPenDown(bool down) { penDown_ = down; }
  void setLidClosed(bool closed) { lidClosed_ = closed; }

  uint16_t keyInput() const { return static_cast<uint16_t>(~buttons_ & KEYINPUT_BUTTONS); }
  // Bits 2, 4 and 5 always read 1; bit 3 (the debug button) is not fitted.
  uint16_t extKeyIn() const {
    uint16_t value = 0x007F;
    if (buttons_ & kButtonX) value &= ~EXTKEY_X;
    if (buttons_ & kButtonY) value &= ~EXTKEY_Y;
    if (penDown_) value &= ~EXTKEY_PEN_UP;
    if (lidClosed_) value |= EXTKEY_HINGE_CLOSED;
    return value;
  }

 private:
  uint16_t buttons_ = 0;
  bool penDown_ = false;
  bool lidClosed_ = false;
};

}  // namespace pixitone::host
