// Note names over the lower screen's columns: what each column plays now,
// band by band, with R held or not and in two- or four-band mode. Off by
// default (a function key shows it), so the DS picture stays as it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "instrument.h"

namespace pixitone {

// One octave band of the touch screen: its rows and each column's note.
struct NoteBand {
  int firstRow = 0;
  int lastRow = 0;
  std::array<int32_t, NOTE_COLUMNS> hz{};
  std::array<std::string, NOTE_COLUMNS> names;  // "C4", "C#5"
};

// Top to bottom: two bands, or four in four-band mode.
std::vector<NoteBand> noteBands(bool fourBands, bool sharp);

// An RGBA image of the lower screen's size (4 bytes a pixel, R first): each
// name on a small dark label, centred in its column and band; clear
// elsewhere.
std::vector<uint8_t> renderNoteOverlay(const std::vector<NoteBand>& bands);

}  // namespace pixitone
