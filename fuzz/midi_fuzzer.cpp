// libFuzzer target for the MIDI file reader and the melody import: any input
// must be read or refused with a MidiFileError, without reading outside the
// input or undefined behaviour (built with ASan and UBSan), and whatever is
// read must import to a script whose events keep frame order and lie on the
// lower screen.
#include <stdint.h>
#include <stdlib.h>

#include "midi_file.h"
#include "midi_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixitone;
  midi::MidiFile file;
  try {
    file = midi::parseMidiFile(std::span(data, size));
  } catch (const midi::MidiFileError&) {
    return 0;
  }
  if (file.tracks.empty()) abort();  // a file is refused or has its tracks
  try {
    midi::ImportedMelody melody = midi::importMelody(file, std::nullopt);
    uint32_t frame = 0;
    for (const ScriptEvent& event : melody.events) {
      if (event.frame < frame || event.frame > kLastEventFrame) abort();
      if (event.kind == ScriptEvent::Kind::Touch && (event.x < 0 || event.x > 255 || event.y < 0 || event.y > 191)) {
        abort();
      }
      frame = event.frame;
    }
    // The script it writes reads back as a script.
    InputScript script = parseScript(midi::melodyScriptText(melody, "fuzz"), "fuzz");
    if (script.events.size() != melody.events.size()) abort();
  } catch (const midi::MidiFileError&) {
  }
  return 0;
}
