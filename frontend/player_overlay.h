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
// line is the title.
std::vector<uint8_t> renderHelpOverlay(const std::vector<std::string>& lines, int width, int height);

// The state strip's text: the live note, bands, R, drone, duty, the three
// tracks, then `status` (recording time, pause, the last message).
std::vector<std::string> stateLines(const PixitoneInstrumentState& state, const std::string& status, std::size_t width);
// The strip as an opaque RGBA image, one text row per 8 pixels.
std::vector<uint8_t> renderStateStrip(const std::vector<std::string>& lines, int width, int height);

}  // namespace pixitone
