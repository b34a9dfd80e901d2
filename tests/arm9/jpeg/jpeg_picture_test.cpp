// The embedded keyboard picture decodes to the drawing.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "jpeg_decoder.h"
#include "keyboard_drawing.h"
#include "myImage_jpg.h"

namespace {

using namespace keyboard_drawing;

std::vector<uint16_t> decodePicture(int width, int height, uint16_t fill, int* result) {
  std::vector<uint16_t> out((size_t)width * height, fill);
  *result = JPEG_DecompressImage(myImage_jpg, myImage_jpg_size, out.data(), width, height);
  return out;
}

TEST(KeyboardPicture, EmbeddedBytesAreAJpeg) {
  EXPECT_EQ(myImage_jpg_end - myImage_jpg, (long)myImage_jpg_size);
  EXPECT_EQ(JPEG_Match(myImage_jpg, (int)myImage_jpg_size), 1);
  EXPECT_EQ(myImage_jpg[myImage_jpg_size - 2], 0xFF);
  EXPECT_EQ(myImage_jpg[myImage_jpg_size - 1], 0xD9);
}

TEST(KeyboardPicture, HeaderIsBaselineFourTwoZero) {
  JPEG_Decoder decoder;
  const uint8_t* p = myImage_jpg;
  ASSERT_EQ(JPEG_Decoder_ReadHeaders(&decoder, &p, myImage_jpg + myImage_jpg_size), 1);
  EXPECT_EQ(decoder.frame.width, 256);
  EXPECT_EQ(decoder.frame.height, 192);
  EXPECT_EQ(decoder.frame.precision, 8);
  ASSERT_EQ(decoder.frame.componentCount, 3);
  EXPECT_EQ(decoder.frame.componentList[0].selector, 1);
  EXPECT_EQ(decoder.frame.componentList[0].horzFactor, 2);
  EXPECT_EQ(decoder.frame.componentList[0].vertFactor, 2);
  for (int i = 1; i < 3; i++) {
    EXPECT_EQ(decoder.frame.componentList[i].selector, i + 1);
    EXPECT_EQ(decoder.frame.componentList[i].horzFactor, 1);
    EXPECT_EQ(decoder.frame.componentList[i].vertFactor, 1);
  }
  EXPECT_EQ(decoder.scan.componentCount, 3);
  EXPECT_EQ(decoder.restartInterval, 0u);
}

TEST(KeyboardPicture, ShowsTheDrawing) {
  int result = 0;
  std::vector<uint16_t> out = decodePicture(kWidth, kHeight, 0x1234, &result);
  ASSERT_EQ(result, 1);
  const uint16_t black = 0x8000, white = 0xFFFF;
  for (int centre : kLineCentres) {
    for (int x = centre - 1; x <= centre + 1; x++) {
      for (int y = 0; y < kHeight; y++) ASSERT_EQ(out[y * kWidth + x], black) << x << "," << y;
    }
  }
  for (int y = kBandLineFirstRow; y <= kBandLineLastRow; y++) {
    for (int x = 0; x < kWidth; x++) ASSERT_EQ(out[y * kWidth + x], black) << x << "," << y;
  }
  for (auto& centre : kDiscCentres) {
    EXPECT_EQ(out[centre[1] * kWidth + centre[0]], black) << centre[0] << "," << centre[1];
  }
  // The field: white everywhere off the drawing (the picture is encoded at a
  // quality where not even the pixels next to the lines turn grey).
  std::set<uint16_t> values;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      values.insert(out[y * kWidth + x]);
      ASSERT_EQ(out[y * kWidth + x], isBlack(x, y) ? black : white) << x << "," << y;
    }
  }
  EXPECT_EQ(values, (std::set<uint16_t>{black, white}));
  // A touch's column and band follow from the drawing (the tone selection: px / 30, py <= 99).
  EXPECT_EQ(out[75 * kWidth + 28], white);
  EXPECT_EQ(out[75 * kWidth + 32], white);
}

// The driver's clipping: MCUs that overhang the bitmap are drawn up to its edges,
// and the MCU rows below it are not decoded.
TEST(KeyboardPicture, ClipsToNarrowerAndShorterBitmaps) {
  int result = 0;
  std::vector<uint16_t> full = decodePicture(kWidth, kHeight, 0x1234, &result);
  ASSERT_EQ(result, 1);
  for (auto [width, height] : {std::pair{250, 184}, std::pair{1, 1}, std::pair{17, 9}}) {
    std::vector<uint16_t> narrow = decodePicture(width, height, 0x1234, &result);
    ASSERT_EQ(result, 1);
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        ASSERT_EQ(narrow[y * width + x], full[y * kWidth + x]) << x << "," << y;
      }
    }
  }
}

}  // namespace
