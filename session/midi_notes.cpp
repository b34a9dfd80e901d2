#include "midi_notes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pixitone::midi {

namespace {

// The instrument's tables and its screen: eight columns 30 pixels wide
// (the last one 46), octave bands by the stylus's height.
constexpr std::array<int32_t, 8> kNatural = {261, 293, 330, 349, 392, 440, 493, 523};
constexpr std::array<int32_t, 8> kSharp = {277, 311, 349, 370, 415, 466, 523, 554};
constexpr std::array<int, 8> kColumnX = {15, 45, 75, 105, 135, 165, 195, 232};

struct Band {
  int y;           // a height inside the band in both modes where it can
  int multiplier;  // 0: halved
  bool fourBands;
};
// The halved band's y (up to 49) and 100 (the boundary, unchanged in both
// modes) play the same in two and four bands.
constexpr std::array<Band, 4> kBands = {{{100, 1, false}, {25, 0, false}, {125, 2, true}, {170, 4, true}}};

int32_t bandHertz(int32_t hz, const Band& band) { return band.multiplier == 0 ? hz / 2 : hz * band.multiplier; }

}  // namespace

NotePlace placeOfNote(int note) {
  for (const Band& band : kBands) {
    for (bool sharp : {false, true}) {
      const auto& table = sharp ? kSharp : kNatural;
      for (std::size_t column = 0; column < table.size(); column++) {
        int32_t hz = bandHertz(table[column], band);
        auto pitch = pitchOfHertz(hz);
        if (pitch && pitch->note == note) return {kColumnX[column], band.y, sharp, band.fourBands, hz};
      }
    }
  }
  return {};
}

int noteInRange(int note, int& octaves) {
  octaves = 0;
  while (note < kLowestNote) note += 12, octaves++;
  while (note > kHighestNote) note -= 12, octaves--;
  return note;
}

std::string noteName(int note) {
  static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  int index = ((note % 12) + 12) % 12;
  return kNames[index] + std::to_string((note - index) / 12 - 1);
}

}  // namespace pixitone::midi
