// Conformance against libjpeg-turbo on the corpus of make_corpus.sh: our 5-bit
// channels against djpeg's 8-bit output (-dct fast -nosmooth) reduced to 5 bits,
// file by file, and the production decoder against the reference decoder bit for
// bit. The corpus folder is given by the environment variable PIXITONE_JPEG_CORPUS
// (ctest sets it; the corpus is made by the jpeg_corpus fixture).
//
// Thresholds, from the arithmetic of our transform and colour conversion:
// - Our channel is floor((2y + 126 + 2t) / 8), where y is the half-scale sample
//   (half the level-shifted value, floored: 0 to 2 below it in 8-bit units) and t
//   the floored 8.8 chroma term of a chroma sample floored the same way. djpeg's
//   channel is floor(v / 8) of the rounded 8-bit value v. Ours is therefore
//   floor((v - d) / 8) with d between 2 and about 8, plus the difference of the
//   two fast transforms (libjpeg-turbo's IFAST keeps 2 extra bits in its column
//   pass and rounds; ours truncates, and both lose precision with
//   quantisers near 1, at quality 90 and above). So most channels are equal or
//   one below djpeg's, and a few, on high-quality files, up to 3 away.
//   Thresholds: at least 99.5% within 1 and none more than 3 away.
// - Both apply to pixels whose Y, Cb and Cr samples lie in the nominal half-scale
//   range -64..63. Outside it (ringing next to hard edges), libjpeg-turbo clamps
//   each sample to 0..255 before converting, while ours converts the
//   overshooting sample and clamps only the channel, so the difference is the
//   overshoot times the conversion coefficient: any value up to 31 is possible.
//   Such pixels are counted and reported, not bounded; the reference decoder marks
//   them.
// - Samples that wrap in the row pass (our transform has no saturation) are counted too.
//   A wrapped sample may land back inside the nominal range (200 becomes -56), so
//   beyond the 3 of in-range pixels up to 12 channels per wrapped sample (a chroma
//   sample of 4:2:0 covers 4 pixels) may differ by anything. The corpus holds one
//   file made to wrap (hard edges at quality 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "jpeg_decoder.h"
#include "reference_decoder.h"

namespace {

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

struct Pnm {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;
};

bool readPnm(const std::string& path, Pnm* pnm) {
  std::vector<uint8_t> bytes = readAll(path);
  if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return false;
  pnm->channels = bytes[1] == '6' ? 3 : 1;
  size_t i = 2;
  int fields[3], count = 0;
  while (count < 3 && i < bytes.size()) {
    while (i < bytes.size() && isspace(bytes[i])) i++;
    int value = 0;
    while (i < bytes.size() && isdigit(bytes[i])) value = value * 10 + (bytes[i++] - '0');
    fields[count++] = value;
  }
  i++;  // the single white-space byte after the maximum value
  pnm->width = fields[0];
  pnm->height = fields[1];
  size_t size = (size_t)pnm->width * pnm->height * pnm->channels;
  if (fields[2] != 255 || bytes.size() < i + size) return false;
  pnm->pixels.assign(bytes.begin() + (long)i, bytes.begin() + (long)(i + size));
  return true;
}

struct Decoded {
  int result = 0;
  int width = 0, height = 0, bitmapWidth = 0;
  std::vector<uint16_t> bitmap;
};

// Decodes into a bitmap rounded up to whole 32-pixel MCU multiples, so that every
// MCU of the picture is drawn.
template <typename Decompress>
Decoded decode(const std::vector<uint8_t>& bytes, Decompress decompress) {
  Decoded d;
  JPEG_Decoder decoder;
  const uint8_t* position = bytes.data();
  if (!JPEG_Decoder_ReadHeaders(&decoder, &position, bytes.data() + bytes.size())) return d;
  d.width = decoder.frame.width;
  d.height = decoder.frame.height;
  d.bitmapWidth = (d.width + 31) / 32 * 32;
  int bitmapHeight = (d.height + 31) / 32 * 32;
  d.bitmap.assign((size_t)d.bitmapWidth * bitmapHeight, 0);
  d.result = decompress(bytes.data(), (unsigned)bytes.size(), d.bitmap.data(), d.bitmapWidth, bitmapHeight);
  return d;
}

// Over pixels whose samples stay in the nominal range (see the top of the file).
constexpr double kInRangeWithinOneShare = 0.995;
constexpr int kLargestInRange = 3;

struct Stats {
  uint64_t channels = 0, equal = 0, withinOne = 0;
  uint64_t inRangeChannels = 0, inRangeWithinOne = 0, inRangeBeyond = 0;
  int largest = 0;               // over all channels
  int largestInRange = 0;        // over pixels whose samples are all in -64..63
  uint64_t overshootPixels = 0;  // pixels with a sample outside -64..63
  uint64_t wraps = 0;
};

// Made visible in ctest's summary as a skipped test when the corpus had to do
// without the photographs (no network): the rest of the corpus still runs.
TEST(JpegConformance, CorpusHasPhotographs) {
  const char* folder = std::getenv("PIXITONE_JPEG_CORPUS");
  if (folder == nullptr) GTEST_SKIP() << "PIXITONE_JPEG_CORPUS is not set";
  std::ifstream manifest(std::string(folder) + "/manifest.txt");
  ASSERT_TRUE(manifest) << "no corpus in " << folder;
  std::string line;
  bool photographs = false;
  while (std::getline(manifest, line)) photographs |= line.rfind("path_", 0) == 0;
  if (!photographs) {
    GTEST_SKIP() << "NOTICE: the corpus has no photographs (plasma-workspace-wallpapers could "
                    "not be downloaded); conformance ran on synthetic images only";
  }
}

TEST(JpegConformance, CorpusAgainstLibjpegTurbo) {
  const char* folder = std::getenv("PIXITONE_JPEG_CORPUS");
  if (folder == nullptr) GTEST_SKIP() << "PIXITONE_JPEG_CORPUS is not set";
  std::ifstream manifest(std::string(folder) + "/manifest.txt");
  ASSERT_TRUE(manifest) << "no corpus in " << folder << " (run the jpeg_corpus test first)";
  std::string line;
  std::getline(manifest, line);  // version line
  std::vector<std::string> names;
  while (std::getline(manifest, line)) {
    if (!line.empty()) names.push_back(line);
  }
  ASSERT_GE(names.size(), 20u);

  printf("%-42s %8s %7s %8s %8s %8s %9s %6s\n", "file", "pixels", "equal%", "within1%", "largest", "in-range",
         "overshoot", "wraps");
  Stats total;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string base = std::string(folder) + "/" + name.substr(0, name.size() - 4);
    std::vector<uint8_t> bytes = readAll(base + ".jpg");
    ASSERT_FALSE(bytes.empty());
    Pnm reference;
    ASSERT_TRUE(readPnm(base + ".pnm", &reference));

    Decoded ours = decode(bytes, JPEG_DecompressImage);
    uint64_t wrapsBefore = jpeg_reference::rowPassWraps;
    std::vector<uint8_t> mask;
    Decoded literal = decode(bytes, [&](const uint8_t* data, unsigned length, uint16_t* out, int width, int height) {
      mask.assign((size_t)width * height, 0);
      jpeg_reference::rangeMaskBitmap = out;
      jpeg_reference::rangeMask = mask.data();
      int result = jpeg_reference::JPEG_DecompressImage(data, length, out, width, height);
      jpeg_reference::rangeMask = nullptr;
      return result;
    });
    ASSERT_EQ(ours.result, 1);
    ASSERT_EQ(literal.result, 1);
    ASSERT_TRUE(ours.bitmap == literal.bitmap) << "production and reference decoders differ";
    ASSERT_EQ(ours.width, reference.width);
    ASSERT_EQ(ours.height, reference.height);

    Stats stats;
    stats.wraps = jpeg_reference::rowPassWraps - wrapsBefore;
    for (int y = 0; y < ours.height; y++) {
      for (int x = 0; x < ours.width; x++) {
        uint16_t pixel = ours.bitmap[(size_t)y * ours.bitmapWidth + x];
        bool overshoot = mask[(size_t)y * ours.bitmapWidth + x] != 0;
        stats.overshootPixels += overshoot;
        const uint8_t* theirs = &reference.pixels[((size_t)y * reference.width + x) * reference.channels];
        for (int c = 0; c < 3; c++) {
          int mine = (pixel >> (5 * c)) & 31;
          int expected = theirs[reference.channels == 3 ? c : 0] >> 3;
          int difference = std::abs(mine - expected);
          stats.channels++;
          stats.equal += difference == 0;
          stats.withinOne += difference <= 1;
          stats.largest = std::max(stats.largest, difference);
          if (!overshoot) {
            stats.largestInRange = std::max(stats.largestInRange, difference);
            stats.inRangeBeyond += difference > kLargestInRange;
            stats.inRangeChannels++;
            stats.inRangeWithinOne += difference <= 1;
          }
        }
      }
    }
    printf("%-42s %8d %7.2f %8.3f %8d %8d %8.3f%% %6llu\n", name.c_str(), ours.width * ours.height,
           100.0 * stats.equal / stats.channels, 100.0 * stats.withinOne / stats.channels, stats.largest,
           stats.largestInRange, 100.0 * stats.overshootPixels / (stats.channels / 3), (unsigned long long)stats.wraps);

    EXPECT_GE((double)stats.inRangeWithinOne, kInRangeWithinOneShare * (double)stats.inRangeChannels);
    // A wrapped sample can land back inside the nominal range; it reaches at most
    // 4 pixels (a chroma sample of 4:2:0), 12 channels.
    EXPECT_LE(stats.inRangeBeyond, 12 * stats.wraps);
    total.channels += stats.channels;
    total.equal += stats.equal;
    total.withinOne += stats.withinOne;
    total.largest = std::max(total.largest, stats.largest);
    total.largestInRange = std::max(total.largestInRange, stats.largestInRange);
    total.overshootPixels += stats.overshootPixels;
    total.wraps += stats.wraps;
  }
  printf("%-42s %8llu %7.2f %8.3f %8d %8d %8.3f%% %6llu\n", "all files", (unsigned long long)(total.channels / 3),
         100.0 * total.equal / total.channels, 100.0 * total.withinOne / total.channels, total.largest,
         total.largestInRange, 100.0 * total.overshootPixels / (total.channels / 3), (unsigned long long)total.wraps);
}

}  // namespace
