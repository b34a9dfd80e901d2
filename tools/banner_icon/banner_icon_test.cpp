#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "banner_icon_drawing.h"

namespace {

TEST(BannerIcon, CommittedFileIsTheDrawing) {
  std::ifstream in(PIXITONE_BANNER_ICON, std::ios::binary);
  std::vector<unsigned char> committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(committed, banner_icon::iconFileBytes()) << "run tools/banner_icon/make_banner_icon.sh";
}

// The drawing's landmarks: transparent margin, black frame and band line,
// white field, a black disc centre, and a palette that runs white to black.
TEST(BannerIcon, DrawingLandmarks) {
  using namespace banner_icon;
  struct Case {
    int x, y, index;
  };
  const Case cases[] = {{0, 0, 0},    {31, 3, 0},  {0, 28, 0},  {0, 4, 15},  {31, 27, 15}, {8, 10, 15},
                        {12, 15, 15}, {12, 10, 1}, {28, 21, 1}, {4, 10, 15}, {20, 21, 15}, {12, 21, 1}};
  for (const Case& c : cases) EXPECT_EQ(pixelIndex(c.x, c.y), c.index) << c.x << "," << c.y;
  EXPECT_EQ(paletteColour(1), 0x7FFF);
  EXPECT_EQ(paletteColour(15), 0x0000);
  for (int i = 2; i < 16; i++) EXPECT_LT(paletteColour(i) & 31, paletteColour(i - 1) & 31) << i;
}

}  // namespace
