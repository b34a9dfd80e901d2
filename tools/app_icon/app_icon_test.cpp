#include <gtest/gtest.h>

#include <string>

#include "app_icon_art.h"

namespace {

app_icon::Rgba pixelAt(const std::vector<uint8_t>& pixels, int size, int x, int y) {
  std::size_t at = (static_cast<std::size_t>(y) * size + x) * 4;
  return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

// Whole multiples of the art: every art pixel becomes a square block of
// exactly its colour.
TEST(AppIcon, WholeMultiplesAreBlocksOfTheArt) {
  for (int size : {32, 64, 256, 512}) {
    std::vector<uint8_t> pixels = app_icon::iconRgba(size);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size) * size * 4);
    int block = size / 32;
    for (int y = 0; y < size; y++) {
      for (int x = 0; x < size; x++) {
        ASSERT_EQ(pixelAt(pixels, size, x, y), app_icon::artPixel(x / block, y / block))
            << size << ": " << x << "," << y;
      }
    }
  }
}

// 48 is one and a half times the art: nearest neighbour keeps every pixel
// an art colour, and the frame's corners and the transparent margin stay.
TEST(AppIcon, UnevenSizeKeepsTheArtsColours) {
  std::vector<uint8_t> pixels = app_icon::iconRgba(48);
  EXPECT_EQ(pixelAt(pixels, 48, 0, 0)[3], 0);
  EXPECT_EQ(pixelAt(pixels, 48, 0, 6), app_icon::artPixel(0, 4));
  EXPECT_EQ(pixelAt(pixels, 48, 47, 41), app_icon::artPixel(31, 27));
  EXPECT_EQ(pixelAt(pixels, 48, 47, 47)[3], 0);
}

// Below the art's size each pixel is the darkest of its block: the frame
// and the band line (one art row each) stay black at 16 pixels, the cells
// between them white, the margin transparent.
TEST(AppIcon, SmallSizesKeepTheLines) {
  const app_icon::Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
  struct Case {
    int x, y;
    app_icon::Rgba colour;
  };
  const Case cases[] = {{0, 2, black},   {0, 5, black},        {15, 9, black},       {6, 7, black},
                        {6, 13, black},  {6, 6, white},        {14, 9, white},       {2, 5, black},
                        {10, 10, black}, {5, 0, {0, 0, 0, 0}}, {9, 15, {0, 0, 0, 0}}};
  std::vector<uint8_t> pixels = app_icon::iconRgba(16);
  for (const Case& c : cases) EXPECT_EQ(pixelAt(pixels, 16, c.x, c.y), c.colour) << c.x << "," << c.y;
}

TEST(AppIcon, SupportedSizes) {
  for (int size : {1, 2, 4, 8, 16, 32, 48, 128, 192, 1024}) EXPECT_TRUE(app_icon::supportedSize(size)) << size;
  for (int size : {0, -1, 3, 12, 24, 1025}) EXPECT_FALSE(app_icon::supportedSize(size)) << size;
}

// The SVG covers exactly the art's opaque pixels, once each.
TEST(AppIcon, SvgCoversTheOpaquePixels) {
  std::string svg = app_icon::iconSvg();
  int covered = 0, opaque = 0;
  for (std::size_t at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1)) {
    covered += std::stoi(svg.substr(svg.find("width=\"", at) + 7));
  }
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 32; x++) opaque += app_icon::artPixel(x, y)[3] != 0;
  }
  EXPECT_EQ(covered, opaque);
  EXPECT_NE(svg.find("viewBox=\"0 0 32 32\""), std::string::npos);
}

}  // namespace
