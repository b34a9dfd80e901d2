// Text the player draws outside the DS screens, in the console's own 8x8
// font: the key help (F1) and the strip that shows the instrument's state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instrument_state.h"
#include "player_keys.h"

namespace pixitone {

// The help text for a key table, at most 32 characters a line.
std::vector<std::string> helpLines(const std::vector<KeyAction>& table);

// An RGBA image (4 bytes a pixel, R first) of width x height: the lines in
// light glyphs on a translucent dark panel, centred vertically; the first
// line is the title. Centred, the text block is centred across too.
std::vector<uint8_t> renderHelpOverlay(const std::vector<std::string>& lines, int width, int height,
                                       bool centred = false);
// The help laid out on a grid of `columns` x `rows` characters: a title row,
// a blank row, then the entries (a key's line with the lines that continue
// it) in as many 32-character columns as fit side by side, never split.
// More than one page when they do not fit; each page's title says so.
std::vector<std::vector<std::string>> helpPages(const std::vector<std::string>& lines, std::size_t columns,
                                                std::size_t rows);

// The help for an area of width x height pixels: the largest whole text
// scale, up to `largest`, at which it fits on one page, else scale 1 and
// pages.
struct HelpLayout {
  int textScale = 1;
  std::size_t columns = 0;  // the grid, in characters at that scale
  std::size_t rows = 0;
  std::vector<std::vector<std::string>> pages;
};
HelpLayout layoutHelp(const std::vector<std::string>& lines, int width, int height, int largest);

// Rows of at most `width` characters, broken at spaces; a word longer than
// a row is broken where the row ends. Nothing is cut off.
std::vector<std::string> wrapText(const std::string& text, std::size_t width);

// The state strip's text: the live note, bands, R, drone, duty, the three
// tracks, then the status rows: the key time-out while it runs ("keys wait
// 0.3 s": a control key pressed then does nothing), `beat` (the
// metronome's), and `status` (recording time, pause, the last message).
// Each part wraps at `width` rather than being cut; at least three rows.
struct StateLines {
  std::vector<std::string> rows;
  std::size_t firstStatusRow = 2;
};
StateLines stateLines(const PixitoneInstrumentState& state, const std::string& status, std::size_t width,
                      const std::string& beat = "");
// The strip as an opaque RGBA image, one text row per 8 pixels; the status
// rows in amber.
std::vector<uint8_t> renderStateStrip(const StateLines& lines, int width, int height);

}  // namespace pixitone
