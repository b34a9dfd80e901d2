// The player's settings file, $XDG_CONFIG_HOME/pixitone/config.toml:
//
//   layout = "stacked"      # stacked, side, lower
//   scale = 2               # 1 to 8, the window's first size
//   filter = "nearest"      # nearest (whole steps) or linear (smooth, any size)
//   volume = 100            # percent, 0 to 100
//   audio_buffer = 144      # frames of the audio device's buffer, 64 to 2048
//   highlight = true        # the touched column on the lower screen
//   note_names = false      # note names over the columns at start (F6)
//   metronome = false       # the metronome at start (F8)
//   tempo = 120             # beats a minute, 30 to 300
//   beats_per_bar = 4       # 1 to 12
//   count_in = 1            # bars counted in before a recording, 0 to 8
//   metronome_in_takes = false  # the clicks in takes' WAVs too
//   take_format = "wav"     # the sound of takes: wav, flac or ogg
//   [keys]
//   drone = "Q"             # or a list: ["Q", "L"]; names as in the key table
//   [midi.controllers]      # play --midi-in: a controller at 64 or more holds buttons
//   64 = "Y"                # the sustain pedal (default); names as in scripts
//   80 = ["Y", "A"]         # replaces the defaults (64 Y, 80 A, 81 B, 82 X, 83 L, 85 UP, 86 DOWN)
//
// A bad value is reported with the file, line and key, and the default is
// used; so is a name that is no setting, table or action, with the name
// closest to it. Key names are checked by the player, which knows the key
// names (KeyBindings, player_input.h).
//
// The file must be a regular file of at most 1 MiB: anything else (a
// device, a FIFO, a directory, a larger file) is refused before a window
// opens, as is a --config file that does not exist. A missing file at the
// default place means the defaults.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio_writer.h"
#include "midi_keyboard.h"
#include "player_layout.h"

namespace pixitone {

struct PlayerConfig {
  Arrangement layout = Arrangement::Stacked;
  int scale = 2;
  bool smooth = false;
  int volume = 100;
  int audioBuffer = 144;
  bool highlight = true;
  bool noteNames = false;
  bool metronome = false;
  int tempo = 120;
  int beatsPerBar = 4;
  int countInBars = 1;
  bool metronomeInTakes = false;
  AudioFormat takeFormat = AudioFormat::Wav;
  // Action id (player_keys.h) to the keys bound to it, and to the line of
  // the file that binds them.
  std::map<std::string, std::vector<std::string>> keys;
  std::map<std::string, int> keyLines;
  // Controller numbers to buttons for MIDI in; nothing: the defaults.
  std::optional<midi::ControllerButtons> midiControllers;
};

// The largest settings file read.
constexpr std::size_t kMaxConfigBytes = 1u << 20;

// Parses the file's text (any bytes; `name` is only for messages); every
// problem is a line in `warnings`, "NAME:LINE: key: what is wrong; using
// DEFAULT" or "...; ignored".
PlayerConfig parseConfig(const std::string& text, const std::string& name, std::vector<std::string>& warnings);
// The text of the settings file, or nothing when it does not exist and is
// not `required`; throws RunError "PATH: cannot read the settings: WHY" for
// a file that is no regular file, larger than kMaxConfigBytes or unreadable.
std::optional<std::string> readConfigFile(const std::string& path, bool required);
// readConfigFile, then parseConfig; no file: the defaults.
PlayerConfig loadConfig(const std::string& path, bool required, std::vector<std::string>& warnings);
// $XDG_CONFIG_HOME/pixitone/config.toml, else ~/.config/pixitone/config.toml.
std::string defaultConfigPath();
// $XDG_STATE_HOME/pixitone, else ~/.local/state/pixitone.
std::string stateDirectory();

}  // namespace pixitone
