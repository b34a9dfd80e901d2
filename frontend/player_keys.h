// One table of what each key does: the DS buttons in the instrument's
// terms and the player's own controls. It drives the bindings, the F1
// overlay and the README's key table. Keys are SDL key names ("Q",
// "Left Shift", "F9"); a config file may rebind any action.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixitone {

enum class Control {
  None,  // a DS button
  Help,
  CloseHelp,
  Layout,
  Filter,
  Highlight,
  NoteNames,
  Metronome,
  PowerCycle,
  Lid,
  Take,
  Pause,
  Mute,
  VolumeDown,
  VolumeUp,
  FullScreen,
  Screenshot,
  SaveSession,
  OpenSession,
  Quit,
};

struct KeyAction {
  std::string id;    // the name in the config file's [keys] table
  std::string what;  // what it does, in the instrument's terms
  uint16_t button;   // the DS button (Control::None), else 0
  Control control;
  std::vector<std::string> keys;  // default keys; "Ctrl+S" needs Ctrl
};

const std::vector<KeyAction>& keyTable();
// "| what | keys |" rows of the README's key table, header included.
std::string keyTableMarkdown(const std::vector<KeyAction>& table);
// Lines of the F1 overlay, at most `width` characters each.
std::vector<std::string> keyHelpLines(const std::vector<KeyAction>& table, std::size_t width);

}  // namespace pixitone
