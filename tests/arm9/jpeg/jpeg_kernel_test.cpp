// The decoder's tuned kernels against the reference decoder's plain ones, over
// random blocks of each coefficient pattern that selects a different path: the
// transform's shortcuts (DC only, one row, one column, the low half of the rows or
// the columns) and its vector form, and the block decode with its fast AC table.
// The same file runs in both forms (jpeg_unit_tests: wide, jpeg_narrow_tests: the
// console's narrow form); on x86-64 hosts the wide form's AVX2 copy is checked as
// well, on processors that have AVX2 and BMI2.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpeg_decoder.h"
#include "jpeg_test_support.h"
#include "reference_decoder.h"

using namespace jpegtest;

namespace {

// Where a pattern lets coefficients be (row-major positions).
struct Pattern {
  const char* name;
  bool (*allows)(int row, int column);
};

const Pattern kPatterns[] = {
    {"DC only", [](int r, int c) { return r == 0 && c == 0; }},
    {"row 0", [](int r, int) { return r == 0; }},
    {"column 0", [](int, int c) { return c == 0; }},
    {"rows and columns 0-3", [](int r, int c) { return r < 4 && c < 4; }},
    {"columns 0-3", [](int, int c) { return c < 4; }},
    {"rows 0-3", [](int r, int) { return r < 4; }},
    {"row 7 and column 7", [](int r, int c) { return r == 7 || c == 7; }},
    {"anywhere", [](int, int) { return true; }},
};

// Dequantised coefficients as a photograph gives them (a few, with the AAN factors
// of up to 492 and quantisers up to 255 behind them), or any 32-bit values.
void randomBlock(Random& random, const Pattern& pattern, bool hostile, int32_t zz[64], uint32_t* spread) {
  memset(zz, 0, 64 * sizeof *zz);
  *spread = 0;
  int count = random.range(1, 20);
  for (int i = 0; i < count; i++) {
    int z = random.range(0, 63);
    if (!pattern.allows(z / 8, z % 8)) continue;
    int32_t value = hostile ? (int32_t)random.next() : random.range(-1024, 1023) * random.range(1, 40) * 19;
    zz[z] = value;
    *spread |= (1u << (8 + z / 8)) | (1u << (z % 8));
  }
  if (*spread == 0) *spread = 0x101;  // the driver always marks the DC entry
}

// One copy's transform entry points: the driver's (with shortcuts) and the public one.
struct TransformForm {
  void (*spread)(int32_t* zz, uint32_t spread, int8_t* chunk, int chunkStride);
  void (*idct)(int32_t* zz, int8_t* chunk, int chunkStride);
};

void expectTransformEqualsThePlainOne(const TransformForm& form) {
  Random random(7);
  for (const Pattern& pattern : kPatterns) {
    SCOPED_TRACE(pattern.name);
    for (bool hostile : {false, true}) {
      for (int n = 0; n < 3000; n++) {
        int32_t zz[64];
        uint32_t spread;
        randomBlock(random, pattern, hostile, zz, &spread);
        int32_t plainBlock[64], publicBlock[64];
        memcpy(plainBlock, zz, sizeof zz);
        memcpy(publicBlock, zz, sizeof zz);
        // Stride 16: the samples between two block rows must stay as they are.
        int8_t tuned[8 * 16], plain[8 * 16], viaPublic[8 * 16];
        memset(tuned, 0x55, sizeof tuned);
        memset(plain, 0x55, sizeof plain);
        memset(viaPublic, 0x55, sizeof viaPublic);
        form.spread(zz, spread, tuned, 16);
        jpeg_reference::JPEG_IDCT(plainBlock, plain, 16);
        form.idct(publicBlock, viaPublic, 16);
        ASSERT_EQ(memcmp(tuned, plain, sizeof tuned), 0) << (hostile ? "hostile " : "") << n;
        ASSERT_EQ(memcmp(viaPublic, plain, sizeof plain), 0) << (hostile ? "hostile " : "") << n;
        for (int i = 0; i < 64; i++) ASSERT_EQ(zz[i], 0) << "the block is left for the next one";
      }
    }
  }
}

// The form this build's base copy takes (wide or narrow).
TEST(JpegKernels, TransformShortcutsAndVectorFormEqualThePlainTransform) {
  expectTransformEqualsThePlainOne({JPEG_IDCT_Spread, JPEG_IDCT});
}

#if defined(PIXITONE_JPEG_AVX2)
bool processorRunsAvx2Copy() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"); }

// The AVX2 copy's eight-lane transform, called directly.
TEST(JpegKernels, Avx2CopyTransformEqualsThePlainTransform) {
  if (!processorRunsAvx2Copy()) GTEST_SKIP() << "this processor lacks AVX2 or BMI2";
  expectTransformEqualsThePlainOne({jpeg_avx2::JPEG_IDCT_Spread, jpeg_avx2::JPEG_IDCT});
}

// The AVX2 copy's 4:2:0 conversion (16 pixels per register) against the general
// per-pixel path, over random planes with every sample value among them; the
// pixels around the MCU stay as they were.
TEST(JpegKernels, Avx2CopyFourTwoZeroConversionEqualsTheGeneralPath) {
  if (!processorRunsAvx2Copy()) GTEST_SKIP() << "this processor lacks AVX2 or BMI2";
  Random random(13);
  const int stride = 40;
  for (int n = 0; n < 300; n++) {
    int8_t planes[384];
    for (int i = 0; i < 384; i++) planes[i] = (int8_t)(n == 0 ? i : random.next());
    std::vector<uint16_t> fast(stride * 18, 0x1234), general(stride * 18, 0x1234);
    jpeg_avx2::JPEG_ConvertBlock(planes, planes + 256, planes + 320, 256, 256, 128, 128, 128, 128, 16, 16, 1,
                                 fast.data() + stride + 1, stride);
    JPEG_ConvertBlock(planes, planes + 256, planes + 320, 256, 256, 128, 128, 128, 128, 16, 16, 0,
                      general.data() + stride + 1, stride);
    ASSERT_EQ(fast, general) << n;
    for (int y = 0; y < 18; y++) {
      for (int x = 0; x < stride; x++) {
        bool inside = x >= 1 && x < 17 && y >= 1 && y < 17;
        ASSERT_EQ(fast[y * stride + x] == 0x1234, !inside) << x << "," << y;
      }
    }
  }
}
#endif

// Blocks of coefficients in zig-zag order for the fast AC table's cases: small
// values whose code and magnitude fit in 8 bits, larger ones that do not, long
// runs with sixteen-zeros symbols, and blocks that end at position 63.
void randomZigZag(Random& random, int kind, int zigzag[64]) {
  memset(zigzag, 0, 64 * sizeof *zigzag);
  zigzag[0] = random.range(-400, 400);
  int count = random.range(0, kind == 3 ? 3 : 30);
  for (int i = 0; i < count; i++) {
    int k = kind == 3 ? random.range(17, 63) : random.range(1, 63);
    switch (kind) {
      case 0:
        zigzag[k] = random.range(-3, 3);
        break;
      case 1:
        zigzag[k] = random.range(-1023, 1023);
        break;
      default:
        zigzag[k] = random.range(-40, 40);
        break;
    }
  }
  if (kind == 2) zigzag[63] = random.range(1, 5);
}

TEST(JpegKernels, FastAcBlockDecodeEqualsThePlainOne) {
  HuffmanBody dcBody = standardDcLuminance(), acBody = standardAcLuminance();
  Bytes dcBytes = dcBody.bytes(), acBytes = acBody.bytes();
  JPEG_HuffmanTable dc, ac, referenceDc, referenceAc;
  const uint8_t* p = dcBytes.data();
  ASSERT_EQ(JPEG_HuffmanTable_Read(&dc, &p, dcBytes.data() + dcBytes.size()), 1);
  p = acBytes.data();
  ASSERT_EQ(JPEG_HuffmanTable_Read(&ac, &p, acBytes.data() + acBytes.size()), 1);
  p = dcBytes.data();
  ASSERT_EQ(jpeg_reference::JPEG_HuffmanTable_Read(&referenceDc, &p, dcBytes.data() + dcBytes.size()), 1);
  p = acBytes.data();
  ASSERT_EQ(jpeg_reference::JPEG_HuffmanTable_Read(&referenceAc, &p, acBytes.data() + acBytes.size()), 1);
  int16_t fast[256];
  JPEG_HuffmanTable_BuildFastAc(&ac, fast);
  int32_t quant[64];
  Random random(11);
  for (int i = 0; i < 64; i++) quant[i] = random.range(1, 255) * JPEG_AANScaleFactor[JPEG_ToZigZag[i]];

  for (int kind = 0; kind < 5; kind++) {
    for (int stream = 0; stream < 40; stream++) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " stream " + std::to_string(stream));
      BitWriter w;
      int predictor = 0;
      const int blocks = 50;
      for (int b = 0; b < blocks; b++) {
        int zigzag[64];
        randomZigZag(random, kind, zigzag);
        w.block(zigzag, &predictor, dcBody, acBody);
      }
      Bytes data = w.finish();
      if (kind == 4) {
        // Damaged data: bits flipped, so that codes stop matching or runs overflow.
        for (int f = 0; f < 6; f++) data[random.next() % data.size()] ^= (uint8_t)(1u << random.range(0, 7));
      }
      JPEG_BitReader fastReader = {data.data(), (uint32_t)data.size(), 0, 0, 0, 0};
      JPEG_BitReader plainReader = fastReader;
      jpeg_reference::JPEG_BitReader referenceReader = {data.data(), (uint32_t)data.size(), 0, 0, 0, 0};
      int32_t fastLast = 0, plainLast = 0, referenceLast = 0;
      for (int b = 0; b < blocks; b++) {
        int32_t fastZz[64], plainZz[64], referenceZz[64];
        uint32_t spread = 0;
        int fastResult =
            JPEG_DecodeCoefficients_Fast(&fastLast, fastZz, quant, &dc, &ac, fast, &fastReader, JPEG_ToZigZag, &spread);
        int plainResult = JPEG_DecodeCoefficients(&plainLast, plainZz, quant, &dc, &ac, &plainReader, JPEG_ToZigZag);
        int referenceResult = jpeg_reference::JPEG_DecodeCoefficients(&referenceLast, referenceZz, quant, &referenceDc,
                                                                      &referenceAc, &referenceReader, JPEG_ToZigZag);
        ASSERT_EQ(fastResult, referenceResult) << b;
        ASSERT_EQ(plainResult, referenceResult) << b;
        // The same bits consumed (the fast path may fetch bytes at other times).
        JPEG_BitReader asPlain = {referenceReader.data,      referenceReader.length,    referenceReader.position,
                                  referenceReader.bits_left, referenceReader.bits_data, referenceReader.zeros_fed};
        ASSERT_EQ(JPEG_BitReader_UnreadPosition(&fastReader), JPEG_BitReader_UnreadPosition(&asPlain)) << b;
        ASSERT_EQ(fastReader.bits_left % 8, referenceReader.bits_left % 8) << b;
        ASSERT_EQ(plainReader.position, referenceReader.position) << b;
        ASSERT_EQ(plainReader.bits_left, referenceReader.bits_left) << b;
        ASSERT_EQ(plainReader.zeros_fed, referenceReader.zeros_fed) << b;
        if (!referenceResult) break;
        ASSERT_EQ(fastLast, referenceLast) << b;
        ASSERT_EQ(plainLast, referenceLast) << b;
        for (int i = 0; i < 64; i++) {
          ASSERT_EQ(fastZz[i], referenceZz[i]) << b << " " << i;
          ASSERT_EQ(plainZz[i], referenceZz[i]) << b << " " << i;
          // The spread names every row and column that holds a coefficient.
          if (fastZz[i] != 0) {
            ASSERT_TRUE(spread & (1u << (8 + i / 8))) << b << " " << i;
            ASSERT_TRUE(spread & (1u << (i % 8))) << b << " " << i;
          }
        }
      }
    }
  }
}

}  // namespace
