// The console's 15-bit colours: bits 0-4 red, 5-9 green, 10-14 blue.
#pragma once

#include <cstdint>

namespace pixitone::host {

// A 5-bit channel as 8 bits: the top bits repeated below, so 0 stays 0 and
// 31 becomes 255.
constexpr uint8_t widen5to8(unsigned channel) {
  return static_cast<uint8_t>(((channel & 31u) << 3) | ((channel & 31u) >> 2));
}

// One colour as three 8-bit channels, red first.
inline void toRgb888(uint16_t colour, uint8_t* rgb) {
  rgb[0] = widen5to8(colour);
  rgb[1] = widen5to8(colour >> 5);
  rgb[2] = widen5to8(colour >> 10);
}

}  // namespace pixitone::host
