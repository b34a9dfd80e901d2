// The banner icon, drawn as code, in the keyboard picture's style at 32 x 32
// for the console's menu: a white field of four note columns split by the
// band line, black lines, black discs in columns 0 and 2 of both bands (the
// picture's first two discs), inside a black frame on a transparent square.
// Eight columns would leave three pixels between lines, too few for a disc
// that keeps clear of them as the picture's do. Edges are anti-aliased: every pixel is
// sampled 4 x 4 times and the share of black picks one of 15 grey levels.
// Shared by the icon generator and its test.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace banner_icon {

constexpr int kSize = 32;
constexpr int kGreyLevels = 15;  // palette entries 1..15; entry 0 is transparent

// The field: columns 0..31, rows 4..27 (the picture's 4:3), frame included.
constexpr double kFieldTop = 4.0;
constexpr double kFieldBottom = 28.0;
// Vertical lines (and the frame's left side) one pixel wide at x = 8k, the
// frame's right side at x = 31: four columns of seven (the last six) pixels.
constexpr double kColumnWidth = 8.0;
// Band line: one row at y = 15, between the two bands.
constexpr double kBandLineTop = 15.0;
constexpr double kBandLineBottom = 16.0;
constexpr std::array<int, 2> kDiscColumns = {0, 2};
constexpr std::array<double, 2> kDiscRows = {10.0, 21.5};  // centres of the bands' insides
// Five pixels across: clear of the lines, as the picture's discs are.
constexpr double kDiscRadius = 2.5;

inline bool inField(double x, double y) { return x >= 0 && x < kSize && y >= kFieldTop && y < kFieldBottom; }

inline bool isBlack(double x, double y) {
  if (!inField(x, y)) return false;
  if (y < kFieldTop + 1 || y >= kFieldBottom - 1) return true;  // frame, top and bottom
  if (x >= kSize - 1) return true;                              // frame, right
  double inColumn = x - kColumnWidth * static_cast<int>(x / kColumnWidth);
  if (inColumn < 1) return true;  // lines and the frame's left side
  if (y >= kBandLineTop && y < kBandLineBottom) return true;
  for (int column : kDiscColumns) {
    double cx = kColumnWidth * column + 4.5;  // the middle of the seven pixels
    for (double cy : kDiscRows) {
      double dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy <= kDiscRadius * kDiscRadius) return true;
    }
  }
  return false;
}

// Palette index of pixel (x, y): 0 outside the field, else 1 (white) to 15
// (black) by the share of black samples.
inline int pixelIndex(int x, int y) {
  constexpr int kSamples = 4;
  int black = 0, inside = 0;
  for (int sy = 0; sy < kSamples; sy++) {
    for (int sx = 0; sx < kSamples; sx++) {
      double px = x + (sx + 0.5) / kSamples, py = y + (sy + 0.5) / kSamples;
      if (inField(px, py)) inside++;
      if (isBlack(px, py)) black++;
    }
  }
  if (inside == 0) return 0;
  return 1 + (black * (kGreyLevels - 1) + kSamples * kSamples / 2) / (kSamples * kSamples);
}

// BGR555 grey for palette index i: 1 is white, 15 black, 0 (transparent)
// white as well for menus that ignore transparency.
inline uint16_t paletteColour(int i) {
  int level = i == 0 ? 31 : 31 - ((i - 1) * 31 + (kGreyLevels - 1) / 2) / (kGreyLevels - 1);
  return static_cast<uint16_t>(level | (level << 5) | (level << 10));
}

// The icon as the banner holds it: 512 bytes of bitmap, then 32 bytes of
// palette. The bitmap is 4 x 4 tiles of 8 x 8 pixels, tiles row by row, each
// tile's rows top to bottom, two pixels a byte with the left one in the low
// nibble; the palette is 16 little-endian BGR555 colours.
inline std::vector<unsigned char> iconFileBytes() {
  std::vector<unsigned char> bytes;
  for (int tileY = 0; tileY < kSize / 8; tileY++) {
    for (int tileX = 0; tileX < kSize / 8; tileX++) {
      for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8; column += 2) {
          int x = tileX * 8 + column, y = tileY * 8 + row;
          bytes.push_back(static_cast<unsigned char>(pixelIndex(x, y) | (pixelIndex(x + 1, y) << 4)));
        }
      }
    }
  }
  for (int i = 0; i < 16; i++) {
    uint16_t colour = paletteColour(i);
    bytes.push_back(static_cast<unsigned char>(colour));
    bytes.push_back(static_cast<unsigned char>(colour >> 8));
  }
  return bytes;
}

}  // namespace banner_icon
