#include "midi_command.h"

#include <iostream>

#include "midi_import.h"
#include "output_file.h"
#include "printable_text.h"
#include "progress.h"

namespace pixitone {

namespace {
// A file full of chords could say thousands of things; the first ones show
// what is going on.
constexpr std::size_t kMaxNotices = 40;
}  // namespace

int runImportMidi(const std::string& path, std::optional<int> track, const std::string& output) {
  if (!output.empty()) refuseOutputOntoInputs({"--output", output}, {{"FILE", path}});
  midi::ImportedMelody melody;
  try {
    midi::MidiFile file = midi::loadMidiFile(path);
    // On a terminal, a line of how far it is (a long file takes a while);
    // erased before anything else is said.
    std::unique_ptr<Progress> progress;
    melody = midi::importMelody(file, track, [&](uint64_t done, uint64_t total) {
      if (!progress) progress = std::make_unique<Progress>("import-midi", total, 0, nullptr, "note");
      progress->update(done);
    });
  } catch (const midi::MidiFileError& error) {
    std::string text = error.what();
    if (!text.starts_with(printablePath(path))) text = printablePath(path) + ": " + text;
    std::cerr << "pixitone: " << text << "\n";
    return 2;
  }
  for (std::size_t index = 0; index < melody.notices.size() && index < kMaxNotices; index++) {
    std::cerr << "pixitone: " << melody.notices[index] << "\n";
  }
  if (melody.notices.size() > kMaxNotices) {
    std::cerr << "pixitone: ... and " << melody.notices.size() - kMaxNotices << " more\n";
  }
  std::string text = midi::melodyScriptText(melody, path);
  if (output.empty()) {
    std::cout << text;
  } else {
    checkOutputPath(output);
    writeOutputFile(output, text);
  }
  std::cerr << "pixitone: " << melody.notes << (melody.notes == 1 ? " note" : " notes") << " in " << melody.frames
            << " frames" << (output.empty() ? std::string() : "; written to " + printablePath(output)) << "\n";
  return 0;
}

}  // namespace pixitone
