// A MIDI keyboard playing the instrument through the console's own input:
// the highest held note becomes a touch on the column, band and R that
// give it, a released note lifts, controllers hold buttons. What reaches
// the session is DS input, so recording into tracks, takes and saved
// sessions work as with the stylus.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "input_state.h"

namespace pixitone::midi {

// Controller number to the buttons it holds while its value is 64 or more.
using ControllerButtons = std::map<int, uint16_t>;
// The sustain pedal (64) holds Y, 80 to 82 hold A, B and X, 83 holds L,
// 85 and 86 hold Up and Down.
ControllerButtons defaultControllerButtons();

class Keyboard {
 public:
  explicit Keyboard(ControllerButtons controllers = defaultControllerButtons())
      : controllers_(std::move(controllers)) {}

  // One MIDI message (any channel); true when the input it gives changed.
  bool message(std::span<const uint8_t> bytes);
  // After each frame: whether four octave bands are on and the live tone.
  // A note that needs four bands waits, Select held, until they are on. R
  // changes only while the stylus is up (the programs see buttons sooner
  // than a touch moves or lifts): between a sharp and a natural note the
  // stylus lifts until a frame is silent. True when the input changed.
  bool frameEnded(bool fourBands, int32_t liveHz);
  // The front end's own input with the keyboard's added: while a note is
  // held the keyboard has the stylus.
  host::InputState apply(host::InputState input) const;
  // Lines for the state display since the last call: notes moved by
  // octaves, Select pressed.
  std::vector<std::string> takeNotices();
  // Everything released (a port closed, a power cycle).
  void releaseAll();
  int heldNote() const;  // the highest held note, or -1

 private:
  ControllerButtons controllers_;
  std::array<uint8_t, 128> held_{};  // note-ons not yet ended, per note
  std::map<int, bool> controllerDown_;
  bool fourBands_ = false;
  // What the keyboard gives the machine: the touch and R.
  bool touching_ = false;
  int x_ = 0, y_ = 0;
  bool sharp_ = false;
  bool select_ = false;
  int32_t lastLiveHz_ = 0;  // the live tone of the frame that ended last
  std::vector<std::string> notices_;

  uint16_t controllerButtons() const;
  // Moves the touch and R towards the held note's, as far as they can go now.
  void update(bool silentFrame);
};

}  // namespace pixitone::midi
