// A melody from a Standard MIDI File as an input script that plays it on
// the instrument: one voice (the highest held note wins), notes moved by
// octaves into the instrument's range and placed as a MIDI keyboard's are,
// times rounded to frames.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input_script.h"
#include "midi_file.h"

namespace pixitone::midi {

// The first note plays this many frames after power-on; Select, when a
// note needs four octave bands, is pressed before it.
constexpr uint32_t kImportLeadFrames = 10;
constexpr uint32_t kImportSelectFrame = 1;

struct ImportedMelody {
  std::vector<ScriptEvent> events;
  // Notes moved or left out, each with its time: "1.250 s (frame 85): ...".
  std::vector<std::string> notices;
  uint32_t notes = 0;   // notes that play
  uint32_t frames = 0;  // the frame after the last event
};

// Told how far an import is: the file's notes (note-ons) taken so far, of
// all of them; the last call has done == total.
using ImportProgress = std::function<void(uint64_t done, uint64_t total)>;

// The notes of one track (counted from 0 as the file has them) or of all.
// Throws MidiFileError for a track that is not there or a file without notes.
ImportedMelody importMelody(const MidiFile& file, std::optional<int> track, const ImportProgress& progress = {});

// The script's text, with a comment naming the source.
std::string melodyScriptText(const ImportedMelody& melody, const std::string& source);

}  // namespace pixitone::midi
