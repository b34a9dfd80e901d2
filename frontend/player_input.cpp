/*
 * Turns key names, controller events and mouse positions into the console's buttons and touch
 * point. KeyBindings merges the key table with the config file's overrides once, in its
 * constructor, and find then only looks a chord up in the resulting map. InputMapper records what
 * is held separately for keys, controllers and the mouse. Events change that record, and state()
 * merges it when asked, so one source's release does not lift a button another still holds.
 */
#include "player_input.h"

#include <algorithm>

#include "command_line.h"
#include "input_script.h"
#include "printable_text.h"

namespace pixitone {

namespace {

// SDL axes run from -32768 to 32767, so a stick or trigger counts as pressed a little short of
// half way; exactly 16000 is still released.
constexpr int kAxisThreshold = 16000;

}  // namespace

// The prefix must be spelled exactly "Ctrl+"; the rest goes to SDL, so "Ctrl+S" gives the scancode
// of S with ctrl set. An unknown or empty rest gives nothing.
std::optional<KeyChord> parseKeyName(const std::string& name) {
  KeyChord chord;
  std::string key = name;
  if (key.rfind("Ctrl+", 0) == 0) {
    chord.ctrl = true;
    key = key.substr(5);
  }
  chord.code = SDL_GetScancodeFromName(key.c_str());
  if (chord.code == SDL_SCANCODE_UNKNOWN) return std::nullopt;
  return chord;
}

KeyBindings::KeyBindings(const std::vector<KeyAction>& table,
                         const std::map<std::string, std::vector<std::string>>& overrides,
                         const std::string& configName, std::vector<std::string>& warnings,
                         const std::map<std::string, int>& lines)
    : actions_(table) {
  auto lineOf = [&](const std::string& id) {
    auto found = lines.find(id);
    return found == lines.end() ? 0 : found->second;
  };
  auto where = [&](const std::string& id) {
    int line = lineOf(id);
    return printablePath(configName) + (line > 0 ? ":" + std::to_string(line) : "") + ": keys." + id + ": ";
  };
  // The file's bindings in the order of its lines, so that a key named
  // twice stays with the first.
  std::vector<std::size_t> order;
  for (std::size_t index = 0; index < actions_.size(); index++) {
    if (overrides.contains(actions_[index].id)) order.push_back(index);
  }
  // Actions without a known line count as 0 and come first; the stable sort keeps ties in table
  // order.
  std::ranges::stable_sort(order, {}, [&](std::size_t index) { return lineOf(actions_[index].id); });
  std::map<KeyChord, std::size_t> claimed;
  std::vector<bool> fromFile(actions_.size(), false);
  for (std::size_t index : order) {
    KeyAction& action = actions_[index];
    std::vector<std::string> keys;
    for (const auto& name : overrides.at(action.id)) {
      auto chord = parseKeyName(name);
      if (!chord) {
        // The name meant, with the Ctrl+ that was typed.
        std::string prefix = name.starts_with("Ctrl+") ? "Ctrl+" : "";
        auto match = closestMatch(name.substr(prefix.size()), keyNames());
        warnings.push_back(where(action.id) + "\"" + printable(name) + "\" is no key name" +
                           (match ? " (did you mean " + prefix + *match + "?)" : "") + "; ignored");
        continue;
      }
      auto [other, added] = claimed.emplace(*chord, index);
      // A key listed twice for one action finds its own index here and passes; only another
      // action's claim is refused.
      if (!added && other->second != index) {
        const std::string& first = actions_[other->second].id;
        int firstLine = lineOf(first);
        warnings.push_back(where(action.id) + "\"" + name + "\" is bound to " + first + " already" +
                           (firstLine > 0 ? " (line " + std::to_string(firstLine) + ")" : "") + "; ignored");
        continue;
      }
      keys.push_back(name);
    }
    // When no name survives, the action keeps its table keys and is not marked as from the file,
    // so another action can still take them.
    if (!keys.empty()) {
      action.keys = keys;
      fromFile[index] = true;
    }
  }
  // A key rebound to an action leaves the action it had by default.
  for (std::size_t index = 0; index < actions_.size(); index++) {
    for (const auto& name : actions_[index].keys) {
      if (auto chord = parseKeyName(name)) {
        // With track_a = "Q", track_a enters Q first and drone's default finds it taken. With
        // drone = "X", track_a already has X, but drone's binding is from the file and replaces
        // it. Between two defaults the earlier row wins.
        if (!chords_.contains(*chord) || fromFile[index]) chords_[*chord] = index;
      }
    }
  }
  for (auto& action : actions_) {
    std::erase_if(action.keys, [&](const std::string& name) {
      auto chord = parseKeyName(name);
      // at() cannot throw, since the loop above entered every name that parses. An action that
      // lost all its keys stays in the table with an empty list.
      return chord && &actions_[chords_.at(*chord)] != &action;
    });
  }
}

const std::vector<std::string>& keyNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (int code = 0; code < SDL_NUM_SCANCODES; code++) {
      const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
      if (name != nullptr && *name != '\0') all.emplace_back(name);
    }
    return all;
  }();
  return names;
}

const KeyAction* KeyBindings::find(KeyChord chord) const {
  auto found = chords_.find(chord);
  // The pointer leads into actions_, so it is good only while this object lives.
  return found == chords_.end() ? nullptr : &actions_[found->second];
}

uint16_t buttonForControllerButton(SDL_GameControllerButton button) {
  // SDL names face buttons by the Xbox layout; the DS has A east, B south.
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return host::kButtonB;
    case SDL_CONTROLLER_BUTTON_B:
      return host::kButtonA;
    case SDL_CONTROLLER_BUTTON_X:
      return host::kButtonY;
    case SDL_CONTROLLER_BUTTON_Y:
      return host::kButtonX;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return host::kButtonL;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return host::kButtonR;
    case SDL_CONTROLLER_BUTTON_START:
      return host::kButtonStart;
    case SDL_CONTROLLER_BUTTON_BACK:
      return host::kButtonSelect;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return host::kButtonUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return host::kButtonDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return host::kButtonLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return host::kButtonRight;
    default:
      return 0;
  }
}

void InputMapper::buttonDown(SDL_Scancode key, uint16_t button) {
  // Recorded by scancode, not by button: with Right Shift and Backspace both down for Select,
  // releasing one leaves Select held.
  if (button) heldKeys_[key] = button;
}

void InputMapper::keyUp(SDL_Scancode key) { heldKeys_.erase(key); }

void InputMapper::controllerButton(SDL_JoystickID controller, SDL_GameControllerButton button, bool down) {
  uint16_t bit = buttonForControllerButton(button);
  if (!bit) return;
  // Buttons and axes have separate masks, so a stick returning to the centre does not release a
  // held direction pad.
  auto& buttons = controllers_[controller].buttons;
  buttons = static_cast<uint16_t>(down ? buttons | bit : buttons & ~bit);
}

void InputMapper::controllerAxis(SDL_JoystickID controller, SDL_GameControllerAxis axis, int16_t value) {
  auto& axes = controllers_[controller].axes;
  auto set = [&axes](uint16_t bit, bool on) { axes = static_cast<uint16_t>(on ? axes | bit : axes & ~bit); };
  // A stick event sets both directions of its axis, so a jump from -20000 to 20000 releases Left
  // as it presses Right. SDL's vertical axis is negative upwards.
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
      set(host::kButtonLeft, value < -kAxisThreshold);
      set(host::kButtonRight, value > kAxisThreshold);
      break;
    case SDL_CONTROLLER_AXIS_LEFTY:
      set(host::kButtonUp, value < -kAxisThreshold);
      set(host::kButtonDown, value > kAxisThreshold);
      break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
      set(host::kButtonL, value > kAxisThreshold);
      break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
      set(host::kButtonR, value > kAxisThreshold);
      break;
    default:
      break;
  }
}

void InputMapper::controllerRemoved(SDL_JoystickID controller) { controllers_.erase(controller); }

void InputMapper::placeStylus(const ScreenLayout& layout, double x, double y) {
  // Off the lower screen the stylus lifts but mouseHeld_ stays, so dragging back in touches again.
  stylus_ = mouseHeld_ ? touchAt(layout, x, y) : std::nullopt;
}

void InputMapper::mouseButton(bool down, const ScreenLayout& layout, double x, double y) {
  // Must come before placeStylus, which reads the flag.
  mouseHeld_ = down;
  placeStylus(layout, x, y);
}

void InputMapper::mouseMotion(const ScreenLayout& layout, double x, double y) {
  if (mouseHeld_) placeStylus(layout, x, y);
}

void InputMapper::releaseAll() {
  heldKeys_.clear();
  controllers_.clear();
  mouseHeld_ = false;
  stylus_.reset();
}

host::InputState InputMapper::state() const {
  host::InputState state;
  for (const auto& [key, button] : heldKeys_) state.buttons |= button;
  for (const auto& [id, controller] : controllers_) state.buttons |= controller.buttons | controller.axes;
  if (stylus_) {
    state.touching = true;
    state.touchX = stylus_->x;
    state.touchY = stylus_->y;
  }
  return state;
}

}  // namespace pixitone
