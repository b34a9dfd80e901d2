// Pitches between the instrument and MIDI. The instrument plays whole
// hertz from two tables of eight columns (natural, and sharp with R held)
// in octave bands (two, or four once Select is pressed); MIDI has equal-
// tempered notes and a pitch bend for what lies between them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace pixitone::midi {

// The notes the instrument can play: C3 to C#5 in two octave bands, up to
// C#7 in four.
constexpr int kLowestNote = 48;
constexpr int kHighestTwoBandNote = 73;
constexpr int kHighestNote = 97;

// The bend's range, set on every channel before its first note.
constexpr int kBendSemitones = 2;
constexpr int kBendCentre = 8192;

struct Pitch {
  int note = 0;            // 0 to 127
  int bend = kBendCentre;  // 0 to 16383, kBendSemitones either way
};

// The nearest equal-tempered note of a frequency, and the bend that gives
// the frequency itself; nothing for silence (0 or less) or a frequency
// outside MIDI's notes. (Inline, as the translation that uses it: the
// session core's every build has them without another source file.)
inline std::optional<Pitch> pitchOfHertz(int32_t hz) {
  if (hz <= 0) return std::nullopt;
  double semitones = 69 + 12 * std::log2(static_cast<double>(hz) / 440.0);
  long note = std::lround(semitones);
  if (note < 0 || note > 127) return std::nullopt;
  long bend = kBendCentre + std::lround((semitones - static_cast<double>(note)) * kBendCentre / kBendSemitones);
  Pitch pitch;
  pitch.note = static_cast<int>(note);
  pitch.bend = static_cast<int>(std::clamp(bend, 0L, 16383L));
  return pitch;
}

// Where the stylus goes for a note, and what else the instrument needs.
struct NotePlace {
  int x = 0;  // lower-screen pixel
  int y = 0;
  bool sharp = false;      // R held
  bool fourBands = false;  // only playable once Select has switched four bands on
  int32_t hz = 0;          // what the instrument then plays
};

// The column, band and R for a note from kLowestNote to kHighestNote: the
// two-band places first, the natural column where a note has two.
NotePlace placeOfNote(int note);

// A note moved by whole octaves into the instrument's range; `octaves` is
// how far (positive: up).
int noteInRange(int note, int& octaves);

// "C4", "F#5".
std::string noteName(int note);

}  // namespace pixitone::midi
