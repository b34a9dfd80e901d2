// The desktop and web icons, made from the banner icon's drawing: the 32 x 32
// pixel art in its own palette, scaled to any square size. Sizes above 32 are
// nearest-neighbour, so the pixel art stays crisp (whole multiples give
// square blocks); sizes below 32 that divide it keep the darkest pixel of
// each block, so the one-pixel lines stay. Shared by the generator and its
// test.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "banner_icon_drawing.h"

namespace app_icon {

using Rgba = std::array<uint8_t, 4>;

// Pixel (x, y) of the 32 x 32 art: the palette's grey, or fully transparent.
inline Rgba artPixel(int x, int y) {
  int index = banner_icon::pixelIndex(x, y);
  if (index == 0) return {0, 0, 0, 0};
  uint16_t colour = banner_icon::paletteColour(index);
  auto expand = [](int five) { return static_cast<uint8_t>((five << 3) | (five >> 2)); };
  return {expand(colour & 31), expand((colour >> 5) & 31), expand((colour >> 10) & 31), 255};
}

// Whether the icon can be made at this size: 1 to 1024 pixels, and below 32
// only a size that divides 32.
inline bool supportedSize(int size) {
  return size >= 1 && size <= 1024 && (size >= banner_icon::kSize || banner_icon::kSize % size == 0);
}

// The icon at size x size, rows top to bottom, 4 bytes (RGBA, not
// premultiplied) a pixel. The size must be supported.
inline std::vector<uint8_t> iconRgba(int size) {
  constexpr int kArt = banner_icon::kSize;
  std::vector<uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      Rgba out{};
      if (size >= kArt) {
        out = artPixel(x * kArt / size, y * kArt / size);
      } else {
        // The darkest opaque pixel of the block, so that a one-pixel black
        // line stays one black pixel instead of vanishing or turning grey.
        int block = kArt / size;
        for (int sy = 0; sy < block; sy++) {
          for (int sx = 0; sx < block; sx++) {
            Rgba p = artPixel(x * block + sx, y * block + sy);
            if (p[3] != 0 && (out[3] == 0 || p[0] + p[1] + p[2] < out[0] + out[1] + out[2])) out = p;
          }
        }
      }
      std::copy(out.begin(), out.end(), pixels.begin() + (static_cast<std::size_t>(y) * size + x) * 4);
    }
  }
  return pixels;
}

// The art as SVG: one rectangle per run of equal pixels in a row, drawn
// with crisp edges, on a 32 x 32 view box.
inline std::string iconSvg() {
  constexpr int kArt = banner_icon::kSize;
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\" "
      "shape-rendering=\"crispEdges\">\n";
  char rect[128];
  for (int y = 0; y < kArt; y++) {
    int x = 0;
    while (x < kArt) {
      Rgba p = artPixel(x, y);
      int end = x + 1;
      while (end < kArt && artPixel(end, y) == p) end++;
      if (p[3] != 0) {
        std::snprintf(rect, sizeof rect, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%02x%02x%02x\"/>\n",
                      x, y, end - x, p[0], p[1], p[2]);
        svg += rect;
      }
      x = end;
    }
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace app_icon
