/*
 * Runs an input script through a Session without a window and writes the outputs that were asked
 * for. runHeadless settles the frame count first, then checks the options and output paths before
 * it opens an output or boots the machine, and warns of events that lie past the end. Its loop
 * runs one frame at a time and hands that frame's writes, pairs and sound straight to the open
 * files, while MIDI messages collect in memory until the loop is over. The closing steps come
 * after a last look for an interrupt. The small formatting helpers at the top turn machine state
 * into text or RGB bytes for those outputs.
 */
#include "runner.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "host_paths.h"
#include "interrupt.h"
#include "midi_file.h"
#include "output_file.h"
#include "png_writer.h"
#include "printable_text.h"
#include "session.h"
#include "text_output.h"
#include "wav_writer.h"

namespace pixitone {

ProgramPaths defaultProgramPaths() {
  // Only the ARM9 name is used to find the folder; the ARM7 program is taken from the same folder,
  // so the two files must sit side by side.
  std::filesystem::path directory = host::programFolder("pixitone-arm9.so");
  return {(directory / "pixitone-arm9.so").string(), (directory / "pixitone-arm7.so").string()};
}

std::string formatFifo(const std::vector<FifoPair>& pairs) {
  std::string text;
  appendFifoLines(text, pairs);
  return text;
}

std::string formatConsole(const std::array<std::string, 24>& rows) {
  std::string text;
  for (const auto& row : rows) text += row + "\n";
  return text;
}

std::vector<uint8_t> stackedScreens(const host::Screens& screens) {
  constexpr std::size_t kScreenBytes = host::kScreenWidth * host::kScreenHeight * 3;
  std::vector<uint8_t> rgb(2 * kScreenBytes);
  host::toRgb888(screens.upper, rgb.data());
  // The lower screen starts right after the upper one's bytes: at 256x192 with 3 bytes a pixel
  // that is offset 147456 in a buffer of 294912.
  host::toRgb888(screens.lower, rgb.data() + kScreenBytes);
  return rgb;
}

void writeScreensPng(const std::string& path, const host::Screens& screens) {
  std::vector<uint8_t> rgb = stackedScreens(screens);
  std::string error;
  // writePng reports failure by its result and a message; throwing here makes a failed screenshot
  // end the run like other output errors.
  if (!writePng(path, host::kScreenWidth, 2 * host::kScreenHeight, rgb.data(), &error)) {
    throw RunError(error);
  }
}

void writeTextFile(const std::string& path, const std::string& text) { writeOutputFile(path, text); }

uint32_t maxWavFrames() {
  // Samples per frame: kTicksPerFrame * 48000 / kTicksPerSecond (about
  // 802.3), with a second of room for the synthesiser's latency and rounding.
  constexpr uint64_t kMaxSamples = kWavMaxDataBytes / 4 - host::Psg::kSampleRate;
  // Multiplying before dividing keeps the fraction of a sample each frame adds: dividing first
  // would count 802 instead of about 802.3 and overstate the limit. The product needs 64 bits, and
  // the final division rounds down.
  return static_cast<uint32_t>(kMaxSamples * host::Psg::kTicksPerSecond /
                               (static_cast<uint64_t>(host::Psg::kSampleRate) * host::Machine::kTicksPerFrame));
}

namespace {

// Every output named once, each writable, before anything runs.
void checkOutputs(const RunOptions& options) {
  std::vector<NamedFile> outputs;
  auto add = [&](const std::string& option, const std::string& path) {
    // An empty path means the option was not given.
    if (!path.empty()) outputs.push_back({option, path});
  };
  add("--png", options.png);
  add("--fifo", options.fifo);
  add("--trace", options.trace);
  add("--wav", options.wav);
  for (const auto& output : options.outputs) add(output->option(), output->path());
  add("--midi", options.midi);
  for (const auto& [frame, path] : options.shots) add("--shot " + std::to_string(frame), path);
  for (const auto& [frame, path] : options.consoles) add("--console " + std::to_string(frame), path);
  std::vector<NamedFile> inputs = options.inputs;
  inputs.push_back({"--arm9", options.programs.arm9});
  inputs.push_back({"--arm7", options.programs.arm7});
  // Keyed by the file's identity rather than the path as typed. The pointers lead into `outputs`,
  // which must not grow from here on.
  std::map<std::string, const NamedFile*> byFile;
  for (const NamedFile& output : outputs) {
    refuseOutputOntoInputs({output.option, output.path}, inputs);
    checkOutputPath(output.path);
    // Several options may name an output that discards what it is given, so it stays out of the
    // duplicate check.
    if (isDiscardingOutput(output.path)) continue;
    // emplace leaves an earlier entry alone, so on a clash `existing` is the option listed first:
    // --png and --wav on one file are reported in that order.
    auto [existing, added] = byFile.emplace(outputIdentity(output.path), &output);
    if (!added) {
      throw UsageError(existing->second->option + " and " + output.option + " both write " +
                       printablePath(output.path) + "; give each output its own file");
    }
  }
}

void checkFrames(const InputScript& script, const RunOptions& options, uint32_t frames) {
  // Needs at least one frame: with 0 this would wrap to 4294967295 and the checks below would let
  // everything through.
  uint32_t last = frames - 1;
  auto past = [&](const std::string& option, uint32_t frame) {
    if (frame > last) {
      throw UsageError(option + " " + std::to_string(frame) + " is past the run's last frame (" + std::to_string(last) +
                       ")");
    }
  };
  for (const auto& [frame, path] : options.shots) past("--shot", frame);
  for (const auto& [frame, path] : options.consoles) past("--console", frame);
  // Has to pass before the subtractions below: once `from` is at most `last`, frames - from is at
  // least 1 and cannot wrap. 600 frames from 100 on write 500.
  past("--from", options.from);
  if (!options.wav.empty() && frames - options.from > maxWavFrames()) {
    throw UsageError("--wav can hold at most " + std::to_string(maxWavFrames()) +
                     " frames of sound (a WAV file's sizes are 32-bit); this run writes " +
                     std::to_string(frames - options.from) + " (use --from or --frames to write less)");
  }
  for (const auto& output : options.outputs) output->check(frames - options.from);
}

// Events a run never reaches have no effect: say so once.
void warnAboutLateEvents(const InputScript& script, uint32_t frames) {
  // A run of default length extends beyond the script's last event, so late events arise only when
  // --frames cuts it short.
  std::size_t late = 0;
  const ScriptEvent* first = nullptr;
  for (const ScriptEvent& event : script.events) {
    if (event.frame < frames) continue;
    if (first == nullptr) first = &event;
    late++;
  }
  if (first == nullptr) return;
  std::cerr << "pixitone: " << printablePath(script.name) << ":" << first->line << ": warning: frame " << first->frame
            << " is past the run's last frame (" << frames - 1 << "); "
            << (late == 1 ? std::string("this event has") : std::to_string(late) + " events from here on have")
            << " no effect\n";
}

}  // namespace

void runHeadless(const InputScript& script, const RunOptions& options) {
  // Added in 64 bits so that a very late event cannot wrap to a short run. A last event at frame
  // 100 gives 160 frames, 0 to 159; an empty script gives 60.
  uint64_t defaultFrames = static_cast<uint64_t>(script.lastFrame().value_or(0)) + kFramesAfterLastEvent;
  if (!options.frames && defaultFrames > kMaxRunFrames) {
    throw UsageError("the run would be " + std::to_string(defaultFrames) + " frames, more than the " +
                     std::to_string(kMaxRunFrames) + " a run can have");
  }
  // The narrowing is sound because the default was held to kMaxRunFrames just above; a count from
  // --frames is checked next.
  uint32_t frames = options.frames ? *options.frames : static_cast<uint32_t>(defaultFrames);
  if (frames == 0 || frames > kMaxRunFrames) {
    throw UsageError("--frames " + std::to_string(frames) + " is out of range (1 to " + std::to_string(kMaxRunFrames) +
                     ")");
  }
  checkFrames(script, options, frames);
  checkOutputs(options);
  warnAboutLateEvents(script, frames);

  // The streamed outputs are open (as temporary files) for the whole run.
  std::unique_ptr<OutputFile> traceFile, fifoFile, wavFile;
  // Declared after wavFile so that it is destroyed first, as it writes into that file.
  std::unique_ptr<WavStream> wav;
  if (!options.trace.empty()) traceFile = std::make_unique<OutputFile>(options.trace);
  if (!options.fifo.empty()) fifoFile = std::make_unique<OutputFile>(options.fifo);
  if (!options.wav.empty()) {
    wavFile = std::make_unique<OutputFile>(options.wav);
    wav = std::make_unique<WavStream>(*wavFile, host::Psg::kSampleRate);
  }
  bool sound = wav != nullptr, pairs = fifoFile != nullptr;
  for (const auto& output : options.outputs) {
    output->open();
    sound = sound || output->needsSound();
    pairs = pairs || output->needsPairs();
  }

  throwIfInterrupted();
  SessionOptions sessionOptions;
  sessionOptions.recordWrites = traceFile != nullptr;
  // MIDI is translated from the command pairs, so asking for it turns pairing on even when no FIFO
  // output is wanted.
  sessionOptions.pairFifo = pairs || !options.midi.empty();
  sessionOptions.renderAudio = sound;  // no sound is made that nobody asked for
  sessionOptions.keepEvents = false;   // the script is the input log
  Session session(options.programs, sessionOptions);
  session.open(script, frames);

  // MIDI from --from on, starting with what sounds then; a file's track
  // lengths come first, so its messages are kept until the end.
  std::vector<midi::MidiMessage> midiMessages;
  std::unique_ptr<OutputFile> midiFile;
  if (!options.midi.empty()) {
    midiFile = std::make_unique<OutputFile>(options.midi);
    midi::Translation::setup(options.from, midiMessages);
  }

  // How far the run is, ended however the run ends.
  struct ProgressEnd {
    // May be null. After a full run end() is called both below the loop and by this destructor, so
    // an implementation must accept a second call.
    RunProgress* progress;
    ~ProgressEnd() {
      if (progress) progress->end();
    }
  } progressEnd{options.progress.get()};
  std::string text;
  for (uint32_t frame = 0; frame < frames; frame++) {
    throwIfInterrupted();
    if (options.progress && frame % 256 == 0) options.progress->update(frame, frames);
    // What sounds as --from's frame begins.
    if (midiFile && frame == options.from) session.soundingMidi(midiMessages);
    // The span is valid only until the next frame runs, so each output has to use or copy it
    // within this pass.
    std::span<const int16_t> samples = session.runFrame();
    // Only what belongs to frames from --from on is kept.
    if (traceFile) {
      const auto& writes = session.machine().writes();
      // Trace lines are formatted directly into the file's buffer: room for all the writes is
      // reserved first, then wrote() is told how many bytes were really used.
      char* room = traceFile->room(traceLinesRoom(writes.size()));
      traceFile->wrote(static_cast<std::size_t>(putTraceLines(room, writes, options.from) - room));
    }
    if (fifoFile) {
      text.clear();
      appendFifoLines(text, session.framePairs(), options.from);
      fifoFile->write(text);
    }
    if (wav && frame >= options.from) wav->append(samples.data(), samples.size());
    if (midiFile && frame >= options.from) {
      const auto& messages = session.frameMidi();
      midiMessages.insert(midiMessages.end(), messages.begin(), messages.end());
    }
    for (const auto& output : options.outputs)
      output->frame(frame, samples, session.framePairs(), session.instrument());
    // Looked up after the frame ran, so a shot of frame 10 shows the screens as frame 10 left
    // them. Screens are composed on request, so frames without a shot skip that work.
    if (auto shot = options.shots.find(frame); shot != options.shots.end()) {
      writeScreensPng(shot->second, session.screens());
    }
    if (auto console = options.consoles.find(frame); console != options.consoles.end()) {
      writeTextFile(console->second, formatConsole(session.machine().consoleText()));
    }
  }
  if (options.progress) options.progress->end();
  // The loop looks for a signal only before each frame; this catches one that arrived during the
  // last frame, while the streamed files are still uncommitted.
  throwIfInterrupted();
  if (!options.png.empty()) writeScreensPng(options.png, session.screens());
  if (traceFile) traceFile->commit();
  if (fifoFile) fifoFile->commit();
  if (wav) wav->finish();
  if (midiFile) {
    midiFile->write(midi::midiFileBytes(midiMessages, options.from, frames));
    midiFile->commit();
  }
  for (const auto& output : options.outputs) output->finish();
}

}  // namespace pixitone
