// pixitone: the desktop program. Runs the two console programs on the
// simulated DS, headless from an input script or (see player) in a window.
//
// Every message starts with "pixitone:"; bad input (a mistyped option, a
// malformed script, an output that cannot be written) exits 2 with a usage
// hint on stderr, a program or machine failure exits 1, and SIGINT or
// SIGTERM stop `run` and `demo` cleanly with 130 or 143.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "audio_writer.h"
#include "command_line.h"
#include "demo.h"
#include "input_script.h"
#include "interrupt.h"
#include "jpeg_command.h"
#include "midi_command.h"
#include "piano_roll.h"
#include "player.h"
#include "progress.h"
#include "runner.h"
#include "sessions_command.h"

#ifndef PIXITONE_VERSION
#define PIXITONE_VERSION "unknown"
#endif

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

// "FRAME=FILE" pairs of --shot and --console; one file per frame.
std::map<uint32_t, std::string> parseFramePaths(const std::vector<std::string>& values, const std::string& option) {
  std::map<uint32_t, std::string> result;
  for (const auto& value : values) {
    auto equals = value.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
      throw pixitone::UsageError(option + " expects FRAME=FILE, got \"" + pixitone::printable(value) + "\"");
    }
    std::string frameText = value.substr(0, equals);
    if (frameText.find_first_not_of("0123456789") != std::string::npos) {
      throw pixitone::UsageError(option + " expects a frame number, got \"" + pixitone::printable(frameText) + "\"");
    }
    uint32_t frame = pixitone::parseFrameNumber(frameText, option, 0, pixitone::kMaxRunFrames - 1);
    auto [existing, added] = result.emplace(frame, value.substr(equals + 1));
    if (!added) {
      throw pixitone::UsageError(option + " " + std::to_string(frame) + " is given twice (" +
                                 pixitone::printablePath(existing->second) + " and " +
                                 pixitone::printablePath(value.substr(equals + 1)) + "); one file per frame");
    }
  }
  return result;
}

// The command and the options that belong to it, as typed.
struct CommandWords {
  CLI::App* command = nullptr;  // nullptr: the top level
  std::string unknown;          // an unknown command or option, with its message
};

std::vector<std::string> longOptions(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

const CLI::Option* findOption(const CLI::App& app, const std::string& word) {
  for (const CLI::Option* option : app.get_options()) {
    if (word.starts_with("--")) {
      for (const std::string& name : option->get_lnames()) {
        if (word == "--" + name) return option;
      }
    } else {
      for (const std::string& name : option->get_snames()) {
        if (word == "-" + name) return option;
      }
    }
  }
  return nullptr;
}

// Finds a mistyped command or option before the parser does, so that the
// message can say what was meant.
CommandWords scanWords(CLI::App& app, int argc, char** argv) {
  CommandWords words;
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands({})) commands.push_back(command->get_name());
  const CLI::App* scope = &app;
  for (int index = 1; index < argc; index++) {
    std::string word = argv[index];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      std::string name = word.substr(0, word.find('='));
      const CLI::Option* option = findOption(*scope, name);
      if (option == nullptr) {
        std::string where = scope == &app ? "" : " for " + scope->get_name();
        if (const CLI::Option* global = scope != &app ? findOption(app, name) : nullptr) {
          std::string value = global->get_items_expected_max() > 0 ? " FILE" : "";
          words.unknown =
              name + " goes before the command: pixitone " + name + value + " " + scope->get_name() + " ...";
        } else {
          words.unknown =
              "unknown option " + pixitone::printable(name) + where + pixitone::didYouMean(name, longOptions(*scope));
        }
        return words;
      }
      // Its value, unless the value may be left out and the next word is an option.
      bool valueLeftOut = option->get_items_expected_min() == 0 && (index + 1 >= argc || argv[index + 1][0] == '-');
      if (name == word && option->get_items_expected_max() > 0 && !valueLeftOut) index++;
      continue;
    }
    if (scope == &app) {
      CLI::App* command = nullptr;
      for (CLI::App* candidate : app.get_subcommands({})) {
        if (candidate->get_name() == word) command = candidate;
      }
      if (command == nullptr) {
        words.unknown = "unknown command \"" + pixitone::printable(word) + "\"" + pixitone::didYouMean(word, commands) +
                        "; the commands are run, demo, jpeg, play, sessions, import-midi and help";
        return words;
      }
      words.command = command;
      scope = command;
      // A command that parses its own arguments (jpeg) is checked there.
      if (command->get_prefix_command()) return words;
    }
  }
  return words;
}

std::string usageHint(const CLI::App* command) {
  std::string name = command && command->get_name() != "help" ? command->get_name() : "";
  return "pixitone: see 'pixitone help" + (name.empty() ? std::string() : " " + name) + "'";
}

int badInput(const std::string& message, const CLI::App* command) {
  std::cerr << "pixitone: " << message << "\n" << usageHint(command) << "\n";
  return kExitBadInput;
}

int interruptedStatus() { return 128 + pixitone::pendingInterrupt(); }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Pixitone: a touch-screen instrument for the Nintendo DS, on a simulated DS", "pixitone"};
  app.set_version_flag("-V,--version", "pixitone " PIXITONE_VERSION);
  app.require_subcommand(0, 1);
  pixitone::ProgramPaths programs = pixitone::defaultProgramPaths();
  app.add_option("--arm9", programs.arm9, "main processor program (module; it runs its constructors when loaded)");
  app.add_option("--arm7", programs.arm7, "sound processor program (module)");

  std::string scriptPath, framesText, fromText;
  pixitone::RunOptions runOptions;
  std::vector<std::string> shotValues, consoleValues;
  auto* run = app.add_subcommand("run", "play an input script headless and write the outputs");
  run->add_option("SCRIPT", scriptPath, "input script")->required();
  run->add_option("--frames", framesText, "frames to run from power-on (default: last event + 60)");
  run->add_option("--from", fromText, "first frame written to --wav, --fifo and --trace (default 0)");
  run->add_option("--png", runOptions.png, "both screens at the end, upper on top");
  run->add_option("--shot", shotValues, "FRAME=FILE: both screens at the end of a frame (repeatable)");
  run->add_option("--console", consoleValues, "FRAME=FILE: the upper screen's text rows (repeatable)");
  run->add_option("--fifo", runOptions.fifo, "command pairs the sound processor received");
  run->add_option("--trace", runOptions.trace, "register writes of both processors");
  run->add_option("--wav", runOptions.wav, "the sound, 48 kHz stereo");
  run->add_option("--midi", runOptions.midi, "a Standard MIDI File of what the programs played (a track per channel)");
  std::string audioFormatText, audioPath, rollPath;
  run->add_option("--audio", audioPath, "the sound as .wav, .flac or .ogg, by the file's name");
  run->add_option("--audio-format", audioFormatText, "wav, flac or ogg: the format of --audio, whatever its name");
  run->add_option("--roll", rollPath, "a piano roll of what was played (PNG)");

  std::string demoWav, demoAudio, demoPng;
  auto* demo = app.add_subcommand("demo", "render the built-in demo headless");
  demo->add_option("--wav", demoWav, "sound output (WAV)");
  demo->add_option("--audio", demoAudio, "sound output as .wav, .flac or .ogg, by the file's name");
  demo->add_option("--png", demoPng, "both screens mid-playback")->required();

  auto* jpeg = app.add_subcommand("jpeg", "decode a JPEG with Pixitone's decoder and write a PNG");
  jpeg->prefix_command();  // runJpegCommand parses its own arguments
  jpeg->footer(jpegCommandUsage());

  pixitone::PlayerOptions playerOptions;
  auto* play = app.add_subcommand("play", "play in a window with sound (the default)");
  play->add_option("--scale", playerOptions.scale, "integer scale of the window (default: the config file's, else 2)")
      ->check(CLI::Range(1, 8));
  play->add_option("--script", playerOptions.script, "replay an input script in the window");
  play->add_flag("--fullscreen", playerOptions.fullscreen, "start in full screen");
  play->add_option("--output-dir", playerOptions.outputDir, "folder for screenshots, takes and sessions (default: .)");
  play->add_option("--stats", playerOptions.statsPath, "write frame timing and the instrument's state to this file");
  play->add_option("--session", playerOptions.session, "open a saved session and play on from where it ended");
  play->add_flag("--resume", playerOptions.resume, "continue the session kept at the last quit");
  play->add_option("--previous", playerOptions.previous, "open the Nth session that `pixitone sessions` lists")
      ->check(CLI::Range(1, 1000));
  play->add_option("--config", playerOptions.configPath,
                   "settings file (default: $XDG_CONFIG_HOME/pixitone/config.toml)");
  auto* midiOut = play->add_option("--midi-out", playerOptions.midiOutPort,
                                   "send what plays as MIDI to the port whose name contains PORT (default: a virtual "
                                   "port named Pixitone)")
                      ->expected(0, 1)
                      ->type_name("[PORT]");
  auto* midiIn = play->add_option("--midi-in", playerOptions.midiInPort,
                                  "play the instrument from the MIDI port whose name contains PORT (default: a "
                                  "virtual port named Pixitone)")
                     ->expected(0, 1)
                     ->type_name("[PORT]");

  std::string importPath, importTrack, importOutput;
  auto* importMidi = app.add_subcommand("import-midi", "turn a MIDI file's melody into an input script");
  importMidi->add_option("FILE", importPath, "Standard MIDI File")->required();
  importMidi->add_option("--track", importTrack, "take the notes of this track only, counted from 0 (default: all)");
  importMidi->add_option("--output", importOutput, "write the script here (default: standard output)");

  auto* sessions = app.add_subcommand("sessions", "list the sessions the player keeps, newest first");

  std::string helpTopic;
  auto* help = app.add_subcommand("help", "describe pixitone or one of its commands");
  help->add_option("COMMAND", helpTopic, "run, demo, jpeg, play, sessions or import-midi");

  CommandWords words = scanWords(app, argc, argv);
  if (!words.unknown.empty()) return badInput(words.unknown, words.command);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    bool commandHelp = words.command != nullptr && words.command != help;
    std::cout << (commandHelp ? words.command->help("pixitone") : app.help());
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << "pixitone " PIXITONE_VERSION "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    return badInput(error.what(), words.command);
  }

  if (*help) {
    if (helpTopic.empty()) {
      // app.help() would describe the command chosen, help itself.
      std::cout << app.get_formatter()->make_help(&app, "pixitone", CLI::AppFormatMode::Normal);
      return 0;
    }
    for (CLI::App* command : {run, demo, jpeg, play, sessions, importMidi, help}) {
      if (command->get_name() == helpTopic) {
        std::cout << command->help("pixitone");
        return 0;
      }
    }
    return badInput(
        "no command \"" + pixitone::printable(helpTopic) + "\"" +
            pixitone::didYouMean(helpTopic, {"run", "demo", "jpeg", "play", "sessions", "import-midi", "help"}),
        help);
  }

  const CLI::App* command = words.command;
  try {
    if (*run) {
      pixitone::catchInterrupts();
      for (const CLI::Option* option : run->get_options()) {
        for (const std::string& value : option->results()) {
          if (value.empty()) throw pixitone::UsageError(option->get_name() + " needs a file name, got \"\"");
        }
      }
      runOptions.programs = programs;
      runOptions.inputs.push_back({"SCRIPT", scriptPath});
      if (!framesText.empty())
        runOptions.frames = pixitone::parseFrameNumber(framesText, "--frames", 1, pixitone::kMaxRunFrames);
      if (!fromText.empty())
        runOptions.from = pixitone::parseFrameNumber(fromText, "--from", 0, pixitone::kMaxRunFrames - 1);
      runOptions.shots = parseFramePaths(shotValues, "--shot");
      runOptions.consoles = parseFramePaths(consoleValues, "--console");
      std::optional<pixitone::AudioFormat> audioFormat;
      if (!audioFormatText.empty()) {
        audioFormat = pixitone::audioFormatFromName(audioFormatText);
        if (!audioFormat) {
          throw pixitone::UsageError("--audio-format \"" + pixitone::printable(audioFormatText) +
                                     "\" is not a format; the formats are wav, flac and ogg");
        }
        if (audioPath.empty()) throw pixitone::UsageError("--audio-format needs --audio FILE");
      }
      if (!audioPath.empty())
        runOptions.outputs.push_back(pixitone::audioRunOutput(audioPath, audioFormat, runOptions.from));
      if (!rollPath.empty()) runOptions.outputs.push_back(pixitone::rollRunOutput(rollPath, runOptions.from));
      runOptions.progress = pixitone::terminalRunProgress("run");
      pixitone::InputScript script = pixitone::loadScript(scriptPath);
      pixitone::runHeadless(script, runOptions);
      return 0;
    }
    if (*demo) {
      pixitone::catchInterrupts();
      return pixitone::renderDemo(programs, demoWav, demoAudio, demoPng);
    }
    if (*jpeg) {
      return runJpegCommand(jpeg->remaining());
    }
    if (*sessions) return pixitone::listSessions(std::cout);
    if (*importMidi) {
      std::optional<int> track;
      if (!importTrack.empty()) {
        track = static_cast<int>(pixitone::parseFrameNumber(importTrack, "--track", 0, 65535));
      }
      if (importOutput.empty() && importMidi->get_option("--output")->count() > 0) {
        throw pixitone::UsageError("--output needs a file name, got \"\"");
      }
      return pixitone::runImportMidi(importPath, track, importOutput);
    }
    playerOptions.programs = programs;
    playerOptions.midiOut = midiOut->count() > 0;
    playerOptions.midiIn = midiIn->count() > 0;
    return pixitone::runPlayer(playerOptions);
  } catch (const pixitone::Interrupted& interruption) {
    std::cerr << "pixitone: " << interruption.what() << "\n";
    return 128 + interruption.signal();
  } catch (const pixitone::ScriptError& error) {
    if (pixitone::pendingInterrupt()) return interruptedStatus();
    std::cerr << "pixitone: " << error.what() << "\n";
    return kExitBadInput;
  } catch (const pixitone::UsageError& error) {
    return badInput(error.what(), command);
  } catch (const pixitone::RunError& error) {
    std::cerr << "pixitone: " << error.what() << "\n";
    return kExitBadInput;
  } catch (const std::exception& error) {
    // A program that cannot be loaded, or a machine that stopped making
    // progress: not the user's input.
    std::cerr << "pixitone: " << error.what() << "\n";
    return kExitFailure;
  }
}
