/*
 * Holds the default key table and renders such a table as text, either as Markdown rows or as
 * wrapped lines of a given width. Both renderers take the table as a parameter, so they can show
 * the defaults or the rebound copy that KeyBindings keeps. Both add a row for the mouse, which has
 * no entry in the table.
 */
#include "player_keys.h"

#include <algorithm>

#include "keys.h"

namespace pixitone {

const std::vector<KeyAction>& keyTable() {
  using C = Control;
  // A row has either a button mask with C::None or a Control with mask 0. The id is what the
  // config file's [keys] names, and the row order decides which action keeps a default key that
  // two rows share.
  static const std::vector<KeyAction> table = {
      {"track_a", "Track A: play (with Record: record)", host::kButtonA, C::None, {"X"}},
      {"track_b", "Track B: play (with Record: record)", host::kButtonB, C::None, {"Z"}},
      {"track_x", "Track X: play (with Record: record)", host::kButtonX, C::None, {"S"}},
      {"record", "Record: hold with a track key (Y)", host::kButtonY, C::None, {"A"}},
      {"drone", "Drone on/off (L)", host::kButtonL, C::None, {"Q"}},
      {"sharp", "Sharp: a semitone up while held (R)", host::kButtonR, C::None, {"W"}},
      {"duty_up", "Duty up (Up)", host::kButtonUp, C::None, {"Up"}},
      {"duty_down", "Duty down (Down)", host::kButtonDown, C::None, {"Down"}},
      {"four_bands", "Four octave bands (Select)", host::kButtonSelect, C::None, {"Right Shift", "Backspace"}},
      {"start", "Start (no effect)", host::kButtonStart, C::None, {"Return"}},
      {"left", "Left (no effect)", host::kButtonLeft, C::None, {"Left"}},
      {"right", "Right (no effect)", host::kButtonRight, C::None, {"Right"}},
      {"help", "These keys", 0, C::Help, {"F1"}},
      {"close_help", "Close these keys", 0, C::CloseHelp, {"Escape"}},
      {"layout", "Layout: stacked, side by side, lower only", 0, C::Layout, {"F2"}},
      {"filter", "Scaling: whole steps or smooth", 0, C::Filter, {"F3"}},
      {"highlight", "Touch highlight on/off", 0, C::Highlight, {"F4"}},
      {"power", "Power off and on (a new session)", 0, C::PowerCycle, {"F5"}},
      {"note_names", "Note names over the columns on/off", 0, C::NoteNames, {"F6"}},
      {"lid", "Close/open the lid", 0, C::Lid, {"F7"}},
      {"metronome", "Metronome (and count-in) on/off", 0, C::Metronome, {"F8"}},
      {"take", "Take: start/stop (WAV, MIDI, script)", 0, C::Take, {"F9"}},
      {"pause", "Pause/go on", 0, C::Pause, {"P"}},
      {"mute", "Mute/unmute", 0, C::Mute, {"M"}},
      {"volume_down", "Volume down 10 %", 0, C::VolumeDown, {"-"}},
      {"volume_up", "Volume up 10 %", 0, C::VolumeUp, {"="}},
      {"full_screen", "Full screen", 0, C::FullScreen, {"F11"}},
      {"screenshot", "Screenshot (PNG)", 0, C::Screenshot, {"F12"}},
      {"save", "Save the session", 0, C::SaveSession, {"Ctrl+S"}},
      {"open", "Open the saved session again", 0, C::OpenSession, {"Ctrl+O"}},
      {"quit", "Quit (the session is kept)", 0, C::Quit, {"Ctrl+Q"}},
  };
  return table;
}

namespace {

std::string joinKeys(const std::vector<std::string>& keys, const char* separator) {
  std::string text;
  // No keys give an empty string, as for an action whose keys were all rebound elsewhere.
  for (const auto& key : keys) text += (text.empty() ? "" : separator) + key;
  return text;
}

}  // namespace

std::string keyTableMarkdown(const std::vector<KeyAction>& table) {
  std::string text = "| what it does | keys |\n|---|---|\n";
  text += "| Play a note | left mouse button on the lower screen |\n";
  for (const auto& action : table) text += "| " + action.what + " | " + joinKeys(action.keys, ", ") + " |\n";
  return text;
}

std::vector<std::string> keyHelpLines(const std::vector<KeyAction>& table, std::size_t width) {
  constexpr std::size_t kKeyColumn = 9;
  std::vector<std::string> lines = {"PIXITONE KEYS", ""};
  auto add = [&](std::string keys, const std::string& what) {
    // Nine characters or more would leave no space before the description. Clearing keys also
    // keeps the subtraction below from wrapping around: "Right Shift,Backspace" has 21 characters.
    if (keys.size() >= kKeyColumn) {
      lines.push_back(keys);  // long key names get a line of their own
      keys.clear();
    }
    std::string line = keys + std::string(kKeyColumn - keys.size(), ' ');
    // Words wrap under the description's first column.
    std::size_t start = 0;
    while (start < what.size()) {
      // At least 1, so that the loop advances even when width is no more than the key column.
      std::size_t room = width > line.size() ? width - line.size() : 1;
      // A space just past the room is a valid break, as it is not printed. With width 33 the room
      // is 24, and "Metronome (and count-in) on/off" breaks at the space at index 24, leaving
      // "on/off" for the next line.
      std::size_t end = what.size() - start <= room ? what.size() : what.rfind(' ', start + room);
      // No space after start within reach means the word is longer than the room, so it is cut
      // there.
      if (end == std::string::npos || end <= start) end = std::min(what.size(), start + room);
      lines.push_back(line + what.substr(start, end - start));
      // The space at the break is dropped; a cut word goes on with its next letter.
      start = end < what.size() && what[end] == ' ' ? end + 1 : end;
      line = std::string(kKeyColumn, ' ');
    }
  };
  add("Mouse", "Play a note: left button on the lower screen");
  for (const auto& action : table) add(joinKeys(action.keys, ","), action.what);
  return lines;
}

}  // namespace pixitone
