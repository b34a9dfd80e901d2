// Robustness on damaged streams: every prefix of every small corpus file, and
// thousands of bit-flipped variants, decode or return 0 (run under ASan and UBSan
// by `make test`), and the production decoder agrees with the reference decoder
// on each of them: same result, same reason for a refusal, same pixels, same final
// read position.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpeg_decoder.h"
#include "reference_decoder.h"

namespace {

std::vector<std::string> corpusFiles(std::streamoff maxSize) {
  std::vector<std::string> names;
  const char* folder = std::getenv("PIXITONE_JPEG_CORPUS");
  if (folder == nullptr) return names;
  std::ifstream manifest(std::string(folder) + "/manifest.txt");
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    std::string path = std::string(folder) + "/" + line;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (file && file.tellg() <= maxSize) names.push_back(path);
  }
  return names;
}

// The small files, which the bit-flip test varies.
std::vector<std::string> seedFiles() { return corpusFiles(24 * 1024); }

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Decodes `length` bytes from an exact-size heap copy (so that ASan sees any read
// past the end) into a bitmap of the frame's size rounded to 32, with both
// decoders, and checks that they agree.
void decodeBoth(const std::vector<uint8_t>& bytes, size_t length, const std::string& what) {
  std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + (long)length);
  copy.shrink_to_fit();
  const uint8_t* data = copy.empty() ? nullptr : copy.data();
  uint8_t dummy = 0;
  if (data == nullptr) data = &dummy;
  JPEG_Decoder decoder;
  const uint8_t* position = data;
  int width = 32, height = 32;
  if (JPEG_Decoder_ReadHeaders(&decoder, &position, data + length)) {
    if ((uint64_t)decoder.frame.width * decoder.frame.height > (1u << 20)) return;
    width = (decoder.frame.width + 31) / 32 * 32;
    height = (decoder.frame.height + 31) / 32 * 32;
    if (width == 0) width = 32;
    if (height == 0) height = 32;
  }
  std::vector<uint16_t> ours((size_t)width * height, 0x1111), theirs(ours);
  JPEG_Decoder reference;
  const uint8_t* referencePosition = data;
  position = data;
  int result = JPEG_Decoder_ReadHeaders(&decoder, &position, data + length);
  bool walked = result == 1;
  JPEG_Decoder checked = decoder;
  JPEG_DataBound bound{};
  int planned = walked ? JPEG_Decoder_CheckImage(&checked, position, &bound) : 0;
  if (result) result = JPEG_Decoder_ReadImage(&decoder, &position, ours.data(), width, height);
  if (walked) {
    // The check refuses what the driver refuses before its first MCU, for the same
    // reason; the bound on the data holds: a picture decodes only with the least
    // data it takes, and nothing is drawn below the rows the data can reach.
    if (!planned) {
      ASSERT_EQ(result, 0) << what;
      ASSERT_EQ(checked.refusal, decoder.refusal) << what;
      ASSERT_EQ(checked.refusalOffset, decoder.refusalOffset) << what;
      ASSERT_EQ(checked.refusalValue, decoder.refusalValue) << what;
    } else {
      ASSERT_EQ(checked.refusal, JPEG_Refusal_None) << what;
      if (bound.leastBytes > bound.availableBytes) {
        ASSERT_EQ(result, 0) << what;
      }
      if (result) {
        ASSERT_EQ(bound.reachableHeight, decoder.frame.height) << what;
      }
      if (bound.reachableHeight < decoder.frame.height) {
        for (size_t i = (size_t)bound.reachableHeight * width; i < ours.size(); i++) {
          ASSERT_EQ(ours[i], 0x1111) << what << ": pixel " << i;
        }
      }
    }
  }
  int expected = jpeg_reference::JPEG_Decoder_ReadHeaders(&reference, &referencePosition, data + length);
  if (expected) {
    expected = jpeg_reference::JPEG_Decoder_ReadImage(&reference, &referencePosition, theirs.data(), width, height);
  }
  ASSERT_EQ(result, expected) << what;
  ASSERT_EQ(decoder.refusal, reference.refusal) << what;
  ASSERT_EQ(decoder.refusalOffset, reference.refusalOffset) << what;
  ASSERT_EQ(decoder.refusalValue, reference.refusalValue) << what;
  ASSERT_EQ(position, referencePosition) << what;
  ASSERT_TRUE(ours == theirs) << what;
  // The entry point gives the same result.
  std::vector<uint16_t> again((size_t)width * height, 0x1111);
  ASSERT_EQ(JPEG_DecompressImage(data, (unsigned)length, again.data(), width, height), result) << what;
}

// Sharded so that ctest runs the shards side by side.
constexpr int kPrefixShards = 8;
// Every file is cut at every byte up to 64 bytes past the start of its
// entropy-coded data and in its last 64 bytes. Between those, files up to 6 KiB
// are cut at every byte, files up to 24 KiB at every 61st, larger ones at 16 evenly
// spaced places (the entropy-coded data's prefixes all take the same paths; each
// one decodes the whole picture). Frames above 2^20 pixels are only walked (see
// decodeBoth).
constexpr size_t kEveryPrefixUpTo = 6 * 1024;
constexpr size_t kSparsePrefixesUpTo = 24 * 1024;

class JpegPrefixes : public testing::TestWithParam<int> {};

TEST_P(JpegPrefixes, EveryPrefixDecodesOrIsRefused) {
  std::vector<std::string> files = corpusFiles(1 << 30);
  if (files.empty()) GTEST_SKIP() << "no corpus (PIXITONE_JPEG_CORPUS)";
  size_t prefixes = 0, fileCount = 0;
  for (size_t f = (size_t)GetParam(); f < files.size(); f += kPrefixShards) {
    const std::string& path = files[f];
    std::vector<uint8_t> bytes = readAll(path);
    JPEG_Decoder decoder;
    const uint8_t* position = bytes.data();
    size_t entropyStart = bytes.size();
    if (JPEG_Decoder_ReadHeaders(&decoder, &position, bytes.data() + bytes.size())) {
      entropyStart = (size_t)(position - bytes.data());
    }
    fileCount++;
    for (size_t n = 0; n <= bytes.size(); n++) {
      bool every = bytes.size() <= kEveryPrefixUpTo || n < entropyStart + 64 || n + 64 >= bytes.size();
      size_t stride = bytes.size() <= kSparsePrefixesUpTo ? 61 : bytes.size() / 16 + 1;
      if (!every && n % stride != 0) continue;
      decodeBoth(bytes, n, path + " prefix " + std::to_string(n));
      prefixes++;
      if (HasFatalFailure()) return;
    }
  }
  printf("%zu prefixes of %zu files\n", prefixes, fileCount);
}

INSTANTIATE_TEST_SUITE_P(Shards, JpegPrefixes, testing::Range(0, kPrefixShards));

TEST(JpegRobustness, BitFlippedVariants) {
  std::vector<std::string> files = seedFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus (PIXITONE_JPEG_CORPUS)";
  uint32_t seed = 0x12345678;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  size_t variants = 0;
  for (const std::string& path : files) {
    std::vector<uint8_t> bytes = readAll(path);
    for (int v = 0; v < 120; v++) {
      std::vector<uint8_t> flipped = bytes;
      int flips = 1 + (int)(next() % 4);
      for (int f = 0; f < flips; f++) {
        // Half of the flips in the headers, where they matter most.
        size_t limit = (next() & 1) ? std::min<size_t>(flipped.size(), 700) : flipped.size();
        size_t at = next() % limit;
        flipped[at] ^= (uint8_t)(1u << (next() % 8));
      }
      decodeBoth(flipped, flipped.size(), path + " variant " + std::to_string(v));
      variants++;
      if (HasFatalFailure()) return;
    }
  }
  printf("%zu bit-flipped variants of %zu files\n", variants, files.size());
  EXPECT_GE(variants, 2000u);
}

}  // namespace
