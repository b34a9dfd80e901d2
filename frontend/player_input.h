// The window's input as the console's: keys through the key table's
// bindings (player_keys.h, rebindable in the config file), game
// controllers by button position, the mouse as the stylus.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine.h"
#include "player_keys.h"
#include "player_layout.h"

namespace pixitone {

// A key name of the table or the config file: an SDL key name, optionally
// after "Ctrl+".
struct KeyChord {
  SDL_Scancode code = SDL_SCANCODE_UNKNOWN;
  bool ctrl = false;
  auto operator<=>(const KeyChord&) const = default;
};
std::optional<KeyChord> parseKeyName(const std::string& name);
// Every SDL key name, for "did you mean".
const std::vector<std::string>& keyNames();

// Which action each key chord stands for.
class KeyBindings {
 public:
  // The table's defaults with `overrides` (action id to key names) on top;
  // a name that is no key is a warning and keeps the default. A key that
  // two actions of the file name stays with the one on the earlier line
  // (`lines`: action id to its line in the file, for the messages too) and
  // is a warning for the other.
  KeyBindings(const std::vector<KeyAction>& table, const std::map<std::string, std::vector<std::string>>& overrides,
              const std::string& configName, std::vector<std::string>& warnings,
              const std::map<std::string, int>& lines = {});
  const KeyAction* find(KeyChord chord) const;
  // The table as bound, for the overlay.
  const std::vector<KeyAction>& actions() const { return actions_; }

 private:
  std::vector<KeyAction> actions_;
  std::map<KeyChord, std::size_t> chords_;
};

// The DS button at the same position on a controller's face, or 0.
uint16_t buttonForControllerButton(SDL_GameControllerButton button);

class InputMapper {
 public:
  // A key held for a DS button, by scancode.
  void buttonDown(SDL_Scancode key, uint16_t button);
  void keyUp(SDL_Scancode key);
  void controllerButton(SDL_JoystickID controller, SDL_GameControllerButton button, bool down);
  void controllerAxis(SDL_JoystickID controller, SDL_GameControllerAxis axis, int16_t value);
  void controllerRemoved(SDL_JoystickID controller);
  // Mouse in drawing-area pixels; the stylus is down while the left button
  // is held over the lower screen.
  void mouseButton(bool down, const ScreenLayout& layout, double x, double y);
  void mouseMotion(const ScreenLayout& layout, double x, double y);
  // Everything held goes up (the window lost the keyboard).
  void releaseAll();

  host::InputState state() const;

 private:
  struct ControllerState {
    uint16_t buttons = 0;
    uint16_t axes = 0;
  };
  void placeStylus(const ScreenLayout& layout, double x, double y);

  std::map<SDL_Scancode, uint16_t> heldKeys_;
  std::map<SDL_JoystickID, ControllerState> controllers_;
  bool mouseHeld_ = false;
  std::optional<TouchPoint> stylus_;
};

}  // namespace pixitone
