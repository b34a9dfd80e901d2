// Small whole streams that show the driver's edge cases, as one table: pictures
// that are not a whole number of MCUs, fill bytes in the header walk and before
// restart markers, restart markers out of order, streams that end early, and a
// frame far larger than its bitmap. Each is decoded by the decoder and by the
// reference decoder (tests/arm9/jpeg/reference_decoder.cpp); both must agree on the
// result, the reason for a refusal and every pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpeg_decoder.h"
#include "jpeg_test_support.h"
#include "reference_decoder.h"

using namespace jpegtest;

namespace {

// Pixels that the decoder never writes keep this value; every decoded pixel has
// bit 15 set, so none can equal it.
constexpr uint16_t kUnwritten = 0x1234;

struct Decoded {
  int result = 0;
  JPEG_Refusal refusal = JPEG_Refusal_None;
  uint32_t refusalOffset = 0;
  std::vector<uint16_t> pixels;
  size_t endOffset = 0;  // *dataBase after a decoded image
};

template <typename ReadHeaders, typename ReadImage>
Decoded decodeWith(const Bytes& s, int width, int height, ReadHeaders readHeaders, ReadImage readImage) {
  Decoded d;
  d.pixels.assign((size_t)width * height, kUnwritten);
  JPEG_Decoder decoder;
  const uint8_t* p = s.data();
  d.result = readHeaders(&decoder, &p, s.data() + s.size());
  if (d.result) d.result = readImage(&decoder, &p, d.pixels.data(), width, height);
  d.refusal = decoder.refusal;
  d.refusalOffset = decoder.refusalOffset;
  d.endOffset = (size_t)(p - s.data());
  return d;
}

Decoded decode(const Bytes& s, int width, int height) {
  return decodeWith(s, width, height, JPEG_Decoder_ReadHeaders, JPEG_Decoder_ReadImage);
}

Decoded decodeReference(const Bytes& s, int width, int height) {
  return decodeWith(s, width, height, jpeg_reference::JPEG_Decoder_ReadHeaders, jpeg_reference::JPEG_Decoder_ReadImage);
}

SyntheticStream picture(int width, int height, std::vector<FrameComponent> frame, uint32_t seed) {
  SyntheticStream s;
  s.width = width;
  s.height = height;
  s.frame = std::move(frame);
  s.block = photographLike(seed);
  return s;
}

const std::vector<FrameComponent> k420 = {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}};
const std::vector<FrameComponent> k422 = {{1, 2, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}};
const std::vector<FrameComponent> k444 = {{1, 1, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}};
const std::vector<FrameComponent> kGrey = {{1, 1, 1, 0}};

struct Fixture {
  std::string name;
  SyntheticStream stream;
  int bitmapWidth, bitmapHeight;
  JPEG_Refusal refusal;  // JPEG_Refusal_None: decodes
  // Where the stream is cut (bytes kept), or 0 for the whole stream.
  size_t cut = 0;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> table;
  table.push_back({"20x20 4:2:0 into 20x20", picture(20, 20, k420, 1), 20, 20, JPEG_Refusal_None});
  table.push_back({"17x9 4:4:4 into 17x9", picture(17, 9, k444, 2), 17, 9, JPEG_Refusal_None});
  table.push_back({"17x9 4:2:2 into 17x9", picture(17, 9, k422, 3), 17, 9, JPEG_Refusal_None});
  table.push_back({"1x1 greyscale into 1x1", picture(1, 1, kGrey, 4), 1, 1, JPEG_Refusal_None});
  table.push_back({"1x1 4:2:0 into 1x1", picture(1, 1, k420, 5), 1, 1, JPEG_Refusal_None});
  table.push_back({"33x17 4:2:0 into 20x30", picture(33, 17, k420, 6), 20, 30, JPEG_Refusal_None});
  for (int fill : {1, 2, 3}) {
    Fixture f{"fill bytes " + std::to_string(fill) + " before every header marker", picture(20, 20, k420, 7), 20, 20,
              JPEG_Refusal_None};
    f.stream.fillBeforeMarkers = fill;
    table.push_back(f);
  }
  for (int fill : {0, 1, 3}) {
    Fixture f{"64x48 restart every MCU, " + std::to_string(fill) + " fill bytes before RSTn", picture(64, 48, k420, 8),
              64, 48, JPEG_Refusal_None};
    f.stream.restartInterval = 1;
    f.stream.fillBeforeRestart = fill;
    table.push_back(f);
  }
  {
    Fixture f{"restart every 4 MCUs, 19 restarts: RSTn counts round past 7", picture(80, 64, k444, 9), 80, 64,
              JPEG_Refusal_None};
    f.stream.restartInterval = 4;
    table.push_back(f);
  }
  {
    Fixture f{"RST2 where RST1 is due", picture(64, 48, k420, 10), 64, 48, JPEG_Refusal_RestartMarker};
    f.stream.restartInterval = 1;
    f.stream.restartNumber = [](int k) { return k == 1 ? 2 : k % 8; };
    table.push_back(f);
  }
  {
    Fixture f{"cut inside the scan data", picture(20, 20, k420, 11), 20, 20, JPEG_Refusal_DataEnds};
    f.cut = f.stream.bytes().size() - 12;
    table.push_back(f);
  }
  {
    // Data for the first two MCU rows only; the bitmap shows two rows.
    Fixture f{"65535x65535 frame into a 16x16 bitmap", picture(65535, 65535, kGrey, 12), 16, 16, JPEG_Refusal_None};
    f.stream.encodedMcus = 2 * 8192;
    table.push_back(f);
  }
  {
    Fixture f{"65535x65535 frame with 8 bytes of data", picture(65535, 65535, kGrey, 13), 64, 64,
              JPEG_Refusal_DataEnds};
    f.stream.encodedMcus = 4;
    table.push_back(f);
  }
  return table;
}

TEST(JpegFixtures, EdgesFillBytesRestartsAndBounds) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    Bytes s = f.stream.bytes();
    if (f.cut) s.resize(f.cut);
    Decoded ours = decode(s, f.bitmapWidth, f.bitmapHeight);
    Decoded theirs = decodeReference(s, f.bitmapWidth, f.bitmapHeight);
    EXPECT_EQ(ours.result, theirs.result);
    EXPECT_EQ(ours.refusal, theirs.refusal);
    EXPECT_EQ(ours.refusalOffset, theirs.refusalOffset);
    EXPECT_TRUE(ours.pixels == theirs.pixels);
    EXPECT_EQ(ours.refusal, f.refusal);
    if (f.refusal != JPEG_Refusal_None) {
      EXPECT_EQ(ours.result, 0);
      continue;
    }
    ASSERT_EQ(ours.result, 1);
    EXPECT_EQ(ours.endOffset, s.size());  // just past the end-of-image marker
    // Every pixel of the bitmap that the picture covers is written, and equals
    // what whole MCUs drawn into a roomier bitmap show there.
    int mcuWidth = 8, mcuHeight = 8;
    if (f.stream.frame.size() > 1) {
      for (auto& c : f.stream.frame) {
        mcuWidth = std::max(mcuWidth, 8 * c.h);
        mcuHeight = std::max(mcuHeight, 8 * c.v);
      }
    }
    auto roundUp = [](int n, int m) { return (n + m - 1) / m * m; };
    int coveredWidth = std::min(f.bitmapWidth, roundUp(f.stream.width, mcuWidth));
    int coveredHeight = std::min(f.bitmapHeight, roundUp(f.stream.height, mcuHeight));
    int roomyWidth = roundUp(std::max(f.bitmapWidth, f.stream.width), mcuWidth);
    int roomyHeight = roundUp(f.bitmapHeight, mcuHeight);
    Decoded roomy = decode(s, roomyWidth, roomyHeight);
    ASSERT_EQ(roomy.result, 1);
    for (int y = 0; y < f.bitmapHeight; y++) {
      for (int x = 0; x < f.bitmapWidth; x++) {
        uint16_t pixel = ours.pixels[(size_t)y * f.bitmapWidth + x];
        if (x < coveredWidth && y < coveredHeight) {
          ASSERT_NE(pixel, kUnwritten) << x << "," << y;
          ASSERT_EQ(pixel, roomy.pixels[(size_t)y * roomyWidth + x]) << x << "," << y;
        } else {
          ASSERT_EQ(pixel, kUnwritten) << x << "," << y;
        }
      }
    }
  }
}

// Fill bytes change nothing in the picture.
TEST(JpegFixtures, FillBytesLeaveThePictureAsItIs) {
  SyntheticStream plain = picture(64, 48, k420, 8);
  plain.restartInterval = 1;
  Decoded expected = decode(plain.bytes(), 64, 48);
  ASSERT_EQ(expected.result, 1);
  for (int fill : {1, 2, 5}) {
    SyntheticStream filled = plain;
    filled.fillBeforeRestart = fill;
    filled.fillBeforeMarkers = fill;
    Decoded d = decode(filled.bytes(), 64, 48);
    ASSERT_EQ(d.result, 1) << fill;
    EXPECT_TRUE(d.pixels == expected.pixels) << fill;
  }
}

// Where a refusal points: the wrong restart marker, and the end of a cut stream.
TEST(JpegFixtures, RefusalsNameTheByte) {
  SyntheticStream s = picture(64, 48, k420, 10);
  s.restartInterval = 1;
  s.restartNumber = [](int k) { return k == 1 ? 2 : k % 8; };
  Bytes bytes = s.bytes();
  JPEG_Decoder decoder;
  const uint8_t* p = bytes.data();
  ASSERT_EQ(JPEG_Decoder_ReadHeaders(&decoder, &p, bytes.data() + bytes.size()), 1);
  std::vector<uint16_t> out(64 * 48);
  EXPECT_EQ(JPEG_Decoder_ReadImage(&decoder, &p, out.data(), 64, 48), 0);
  ASSERT_EQ(decoder.refusal, JPEG_Refusal_RestartMarker);
  EXPECT_EQ(decoder.refusalValue, 1u);
  EXPECT_EQ(bytes[decoder.refusalOffset], 0xFF);
  EXPECT_EQ(bytes[decoder.refusalOffset + 1], 0xD2);

  SyntheticStream whole = picture(20, 20, k420, 11);
  bytes = whole.bytes();
  bytes.resize(bytes.size() - 12);
  p = bytes.data();
  ASSERT_EQ(JPEG_Decoder_ReadHeaders(&decoder, &p, bytes.data() + bytes.size()), 1);
  EXPECT_EQ(JPEG_Decoder_ReadImage(&decoder, &p, out.data(), 20, 20), 0);
  EXPECT_EQ(decoder.refusal, JPEG_Refusal_DataEnds);
  EXPECT_EQ(decoder.refusalOffset, bytes.size());
}

}  // namespace
