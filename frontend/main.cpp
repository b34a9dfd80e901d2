// pixitone: the desktop program. Runs the two console programs on the
// simulated DS, headless from an input script or (see player) in a window.
//
// Every message starts with "pixitone:"; bad input (a mistyped option, a
// malformed script, an output that cannot be written) exits 2 with a usage
// hint on stderr, a program or machine failure exits 1, and SIGINT or
// SIGTERM stop `run` and `demo` cleanly with 130 or 143.
#include <CLI/CLI.hpp>

#include <algorithm>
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
#include "output_file.h"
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
  std::string unknown;          // the first refusal, in the program's words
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

// A word the parser would take for an option: "-x", "--name", but not "-"
// (standard input or output) or a negative number.
bool looksLikeOption(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  return word.find_first_not_of("0123456789.", 1) != std::string::npos;
}

std::string quotedWord(const std::string& word) { return "\"" + pixitone::printable(word) + "\""; }

// Whether a command has the words it takes besides its options (SCRIPT,
// FILE, COMMAND): "" or what is wrong.
std::string positionalProblem(const CLI::App& scope, const std::vector<std::string>& words) {
  std::vector<const CLI::Option*> positionals;
  for (const CLI::Option* option : scope.get_options()) {
    if (option->get_positional()) positionals.push_back(option);
  }
  std::size_t needed = 0;
  std::string usage;
  for (const CLI::Option* option : positionals) {
    if (option->get_required()) needed++;
    usage += " " + option->get_name();
  }
  const std::string& name = scope.get_name();
  if (words.size() < needed) {
    return name + " needs " + positionals[words.size()]->get_name() + ": pixitone " + name + usage + " [OPTIONS]";
  }
  if (words.size() > positionals.size()) {
    if (positionals.empty()) return name + " takes no words besides its options; got " + quotedWord(words.front());
    std::size_t extra = words.size() - positionals.size();
    std::string takes = positionals.size() == 1 ? "one" + usage : std::to_string(positionals.size()) + ":" + usage;
    return name + " takes " + takes + "; " +
           (extra == 1 ? quotedWord(words.back()) + " is one word too many"
                       : std::to_string(extra) + " words too many");
  }
  return "";
}

// Reads the words the way the parser will, and refuses what it would
// refuse (and a few things it would let through) in the program's words:
// a mistyped command or option with what was meant, an option without its
// value or given twice, a flag given a value, missing or extra words.
CommandWords scanWords(CLI::App& app, int argc, char** argv) {
  CommandWords words;
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands({})) commands.push_back(command->get_name());
  CLI::App* scope = &app;
  std::vector<std::string> positionals;
  std::map<const CLI::Option*, std::vector<std::string>> given;
  auto refuse = [&](const std::string& message) {
    words.unknown = message;
    return words;
  };
  bool onlyWords = false;    // after "--"
  bool asksForHelp = false;  // --help or --version: nothing else is needed
  for (int index = 1; index < argc; index++) {
    std::string word = argv[index];
    if (word == "--" && !onlyWords) {
      onlyWords = true;
      continue;
    }
    if (!onlyWords && looksLikeOption(word)) {
      std::string name = word.substr(0, word.find('='));
      const CLI::Option* option = findOption(*scope, name);
      if (option == nullptr) {
        std::string where = scope == &app ? "" : " for " + scope->get_name();
        if (const CLI::Option* global = scope != &app ? findOption(app, name) : nullptr) {
          std::string value = global->get_items_expected_max() > 0 ? " FILE" : "";
          return refuse(name + " goes before the command: pixitone " + name + value + " " + scope->get_name() + " ...");
        }
        return refuse("unknown option " + pixitone::printable(name) + where +
                      pixitone::didYouMean(name, longOptions(*scope)));
      }
      if (option == scope->get_help_ptr() || option == app.get_version_ptr()) asksForHelp = true;
      bool attached = name != word;
      std::string value = attached ? word.substr(name.size() + 1) : "";
      if (option->get_items_expected_max() == 0) {
        if (attached) return refuse(name + " takes no value, got " + quotedWord(value));
        continue;
      }
      std::string needs = name + " needs a value: " + name + " " + option->get_type_name();
      if (attached && value.empty()) return refuse(needs);
      if (!attached) {
        bool next = index + 1 < argc && !looksLikeOption(argv[index + 1]);
        // A value that may be left out is left out when an option follows.
        if (!next && option->get_items_expected_min() > 0) return refuse(needs);
        if (next) value = argv[++index];
      }
      std::vector<std::string>& values = given[option];
      values.push_back(value);
      if (values.size() > 1 && option->get_items_expected_max() == 1) {
        bool both = !values[0].empty() && !values[1].empty();
        return refuse(name + " is given twice" +
                      (both ? " (" + pixitone::printable(values[0]) + " and " + pixitone::printable(values[1]) + ")"
                            : std::string()) +
                      "; give it once");
      }
      continue;
    }
    if (scope == &app) {
      CLI::App* command = nullptr;
      for (CLI::App* candidate : app.get_subcommands({})) {
        if (candidate->get_name() == word) command = candidate;
      }
      if (command == nullptr) {
        return refuse("unknown command " + quotedWord(word) + pixitone::didYouMean(word, commands) +
                      "; the commands are run, demo, jpeg, play, sessions, import-midi and help");
      }
      words.command = command;
      scope = command;
      // A command that parses its own arguments (jpeg) is checked there.
      if (command->get_prefix_command()) return words;
      continue;
    }
    positionals.push_back(word);
  }
  if (scope == &app || asksForHelp) return words;
  if (std::string problem = positionalProblem(*scope, positionals); !problem.empty()) return refuse(problem);
  for (const CLI::Option* option : scope->get_options()) {
    if (!option->get_positional() && option->get_required() && !given.contains(option)) {
      return refuse(scope->get_name() + " needs " + option->get_name() + " " + option->get_type_name());
    }
  }
  return words;
}

// "OPTION needs a file name, got """ for an option given an empty value.
void refuseEmptyValues(const CLI::App& command, std::initializer_list<const char*> except = {}) {
  for (const CLI::Option* option : command.get_options()) {
    if (std::ranges::any_of(except, [&](const char* name) { return option->get_name() == name; })) continue;
    for (const std::string& value : option->results()) {
      if (!value.empty()) continue;
      const std::string& type = option->get_type_name();
      std::string what = type == "DIR" ? "a folder name" : type == "N" ? "a number" : "a file name";
      throw pixitone::UsageError(option->get_name() + " needs " + what + ", got \"\"");
    }
  }
}

// Options of which at most one may be given.
void refuseTogether(const CLI::App& command, std::initializer_list<const char*> names, const std::string& why) {
  std::vector<std::string> given;
  for (const char* name : names) {
    if (command.count(name) > 0) given.emplace_back(name);
  }
  if (given.size() > 1)
    throw pixitone::UsageError(given[0] + " and " + given[1] + " both " + why + "; give one of them");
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
  app.add_option("--arm9", programs.arm9, "main processor program (module; it runs its constructors when loaded)")
      ->type_name("FILE");
  app.add_option("--arm7", programs.arm7, "sound processor program (module)")->type_name("FILE");

  std::string scriptPath, framesText, fromText;
  pixitone::RunOptions runOptions;
  std::vector<std::string> shotValues, consoleValues;
  auto* run = app.add_subcommand("run", "play an input script headless and write the outputs");
  run->add_option("SCRIPT", scriptPath, "input script")->required()->type_name("");
  run->add_option("--frames", framesText, "frames to run from power-on (default: last event + 60)")->type_name("N");
  run->add_option("--from", fromText, "first frame written to --wav, --fifo and --trace (default 0)")->type_name("N");
  run->add_option("--png", runOptions.png, "both screens at the end, upper on top")->type_name("FILE");
  run->add_option("--shot", shotValues, "both screens at the end of a frame (repeatable)")->type_name("FRAME=FILE");
  run->add_option("--console", consoleValues, "the upper screen's text rows at the end of a frame (repeatable)")
      ->type_name("FRAME=FILE");
  run->add_option("--fifo", runOptions.fifo, "command pairs the sound processor received")->type_name("FILE");
  run->add_option("--trace", runOptions.trace, "register writes of both processors")->type_name("FILE");
  run->add_option("--wav", runOptions.wav, "the sound, 48 kHz stereo")->type_name("FILE");
  run->add_option("--midi", runOptions.midi, "a Standard MIDI File of what the programs played (a track per channel)")
      ->type_name("FILE");
  std::string audioFormatText, audioPath, rollPath;
  run->add_option("--audio", audioPath, "the sound as .wav, .flac or .ogg, by the file's name")->type_name("FILE");
  run->add_option("--audio-format", audioFormatText, "wav, flac or ogg: the format of --audio, whatever its name")
      ->type_name("FORMAT");
  run->add_option("--roll", rollPath, "a piano roll of what was played (PNG)")->type_name("FILE");

  std::string demoWav, demoAudio, demoPng;
  auto* demo = app.add_subcommand("demo", "render the built-in demo headless");
  demo->add_option("--wav", demoWav, "sound output (WAV)")->type_name("FILE");
  demo->add_option("--audio", demoAudio, "sound output as .wav, .flac or .ogg, by the file's name")->type_name("FILE");
  demo->add_option("--png", demoPng, "both screens mid-playback")->required()->type_name("FILE");

  auto* jpeg = app.add_subcommand("jpeg", "decode a JPEG with Pixitone's decoder and write a PNG");
  jpeg->prefix_command();  // runJpegCommand parses its own arguments
  jpeg->footer(jpegCommandUsage());

  pixitone::PlayerOptions playerOptions;
  auto* play = app.add_subcommand("play", "play in a window with sound (the default)");
  // Numbers are read as words and checked here, so that the messages are ours.
  std::string scaleText, previousText;
  play->add_option("--scale", scaleText, "integer scale of the window, 1 to 8 (default: the config file's, else 2)")
      ->type_name("N");
  play->add_option("--script", playerOptions.script, "replay an input script in the window")->type_name("FILE");
  play->add_flag("--fullscreen", playerOptions.fullscreen, "start in full screen");
  play->add_option("--output-dir", playerOptions.outputDir, "folder for screenshots, takes and sessions (default: .)")
      ->type_name("DIR");
  play->add_option("--stats", playerOptions.statsPath, "write frame timing and the instrument's state to this file")
      ->type_name("FILE");
  play->add_option("--session", playerOptions.session, "open a saved session and play on from where it ended")
      ->type_name("FILE");
  play->add_flag("--resume", playerOptions.resume, "continue the session kept at the last quit");
  play->add_option("--previous", previousText, "open the Nth session that `pixitone sessions` lists (1 to 1000)")
      ->type_name("N");
  play->add_option("--config", playerOptions.configPath,
                   "settings file (default: $XDG_CONFIG_HOME/pixitone/config.toml)")
      ->type_name("FILE");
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
  importMidi->add_option("FILE", importPath, "Standard MIDI File")->required()->type_name("");
  importMidi->add_option("--track", importTrack, "take the notes of this track only, counted from 0 (default: all)")
      ->type_name("N");
  importMidi->add_option("--output", importOutput, "write the script here (default: standard output)")
      ->type_name("FILE");

  auto* sessions = app.add_subcommand("sessions", "list the sessions the player keeps, newest first");

  std::string helpTopic;
  auto* help = app.add_subcommand("help", "describe pixitone or one of its commands");
  help->add_option("COMMAND", helpTopic, "run, demo, jpeg, play, sessions or import-midi")->type_name("");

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
  } catch (const CLI::ParseError&) {
    // scanWords refuses what the parser would; should the two ever differ,
    // the parser's own wording is still not the program's.
    std::string name = words.command != nullptr ? words.command->get_name() : "pixitone";
    return badInput("the words after " + name + " do not fit what it takes", words.command);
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
      refuseEmptyValues(*run);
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
      refuseEmptyValues(*demo);
      return pixitone::renderDemo(programs, demoWav, demoAudio, demoPng);
    }
    if (*jpeg) {
      return runJpegCommand(jpeg->remaining());
    }
    if (*sessions) return pixitone::listSessions(std::cout);
    if (*importMidi) {
      refuseEmptyValues(*importMidi);
      std::optional<int> track;
      if (!importTrack.empty()) {
        track = static_cast<int>(pixitone::parseFrameNumber(importTrack, "--track", 0, 65535));
      }
      return pixitone::runImportMidi(importPath, track, importOutput);
    }
    // Which session the player opens, if any, is said once.
    refuseTogether(*play, {"--session", "--resume", "--previous"}, "choose the session to open");
    if (play->count("--script") > 0) {
      for (const char* other : {"--session", "--resume", "--previous"}) {
        refuseTogether(*play, {"--script", other}, "choose what the player starts with");
      }
    }
    refuseEmptyValues(*play, {"--midi-out", "--midi-in"});
    if (!scaleText.empty())
      playerOptions.scale = static_cast<int>(pixitone::parseFrameNumber(scaleText, "--scale", 1, 8));
    if (!previousText.empty()) {
      playerOptions.previous = static_cast<int>(pixitone::parseFrameNumber(previousText, "--previous", 1, 1000));
    }
    playerOptions.programs = programs;
    // The stats log is made afresh when the player starts: never over a
    // file the player reads.
    if (!playerOptions.statsPath.empty()) {
      pixitone::refuseOutputOntoInputs({"--stats", playerOptions.statsPath}, {{"--script", playerOptions.script},
                                                                              {"--session", playerOptions.session},
                                                                              {"--config", playerOptions.configPath},
                                                                              {"--arm9", programs.arm9},
                                                                              {"--arm7", programs.arm7}});
    }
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
