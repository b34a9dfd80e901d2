// The desktop player: both screens and the instrument's state in a window,
// the mouse as the stylus, keyboard and game controller as the buttons,
// sound through the audio device, paced by the audio clock at the
// console's frame rate. The session (the input since power-on) is kept:
// saved on request and on quit, opened again with --session or --resume.
#pragma once

#include <string>

#include "runner.h"

namespace pixitone {

struct PlayerOptions {
  ProgramPaths programs;
  int scale = 0;  // 0: the config file's, else 2
  bool fullscreen = false;
  std::string script;   // replay this input script (a bad one is refused)
  std::string session;  // open this saved session (a bad one: start fresh)
  bool resume = false;  // open the session saved on the last quit
  int previous = 0;     // open the Nth session that `pixitone sessions` lists
  // Where screenshots, takes and saved sessions go; checked at start.
  std::string outputDir = ".";
  // The settings file; empty: $XDG_CONFIG_HOME/pixitone/config.toml.
  std::string configPath;
  // A log of timing and state for measurements (input events against the
  // audio device's position, queue depths, underruns, the instrument's
  // state); empty: the file named by PIXITONE_PLAYER_STATS, if set.
  std::string statsPath;
  // MIDI out and in (midi_ports.h): an empty port name opens a virtual port.
  bool midiOut = false;
  std::string midiOutPort;
  bool midiIn = false;
  std::string midiInPort;
};

// Returns the process exit status: 0 after a quit, 2 for bad options or no
// display, 130 after Ctrl+C (SIGINT) and 143 after SIGTERM, once what was
// open is saved.
int runPlayer(const PlayerOptions& options);

}  // namespace pixitone
