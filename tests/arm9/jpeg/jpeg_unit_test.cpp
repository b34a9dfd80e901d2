// Unit tables for the decoder's stages: the worked cases of each stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "jpeg_decoder.h"
#include "jpeg_test_support.h"
#include "reference_decoder.h"

using namespace jpegtest;

namespace {

// ---------------------------------------------------------------------------
// Scale table and inverse transform

TEST(JpegAanScaleFactor, IsTruncatedProductOfCosines) {
  const double pi = std::acos(-1.0);
  auto s = [&](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * pi / 16); };
  for (int r = 0; r < 8; r++) {
    for (int c = 0; c < 8; c++) {
      EXPECT_EQ(JPEG_AANScaleFactor[r * 8 + c], (int32_t)(256 * s(r) * s(c))) << r << "," << c;
    }
  }
  EXPECT_EQ(JPEG_AANScaleFactor[0 * 8 + 6], 138);  // 138.55
  EXPECT_EQ(JPEG_AANScaleFactor[1 * 8 + 1], 492);  // 492.51
  EXPECT_EQ(JPEG_AANScaleFactor[7 * 8 + 7], 19);   // 19.49
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(JPEG_AANScaleFactor[i], JPEG_AANScaleFactor[(i % 8) * 8 + i / 8]);
  }
}

TEST(JpegToZigZag, IsTheT81Sequence) {
  // Walk the anti-diagonals, alternating direction (T.81 Figure A.6).
  std::vector<int> expected;
  for (int sum = 0; sum < 15; sum++) {
    for (int i = 0; i <= sum; i++) {
      int row = (sum % 2 == 0) ? sum - i : i;
      int column = sum - row;
      if (row < 8 && column < 8) expected.push_back(row * 8 + column);
    }
  }
  ASSERT_EQ(expected.size(), 64u);
  for (int k = 0; k < 64; k++) EXPECT_EQ(JPEG_ToZigZag[k], expected[k]) << k;
  EXPECT_EQ(JPEG_ToZigZag[9], 24);
  EXPECT_EQ(JPEG_ToZigZag[58], 61);
}

void dcOnly(int32_t d, int8_t expected) {
  int32_t zz[64] = {};
  zz[0] = d;
  int8_t samples[64];
  memset(samples, 0x55, sizeof samples);
  JPEG_IDCT(zz, samples, 8);
  for (int i = 0; i < 64; i++) ASSERT_EQ(samples[i], expected) << "D " << d << " sample " << i;
}

TEST(JpegIdct, ZeroBlockGivesZeros) { dcOnly(0, 0); }
TEST(JpegIdct, DcOnlyGivesHalfTheLevelShiftedSample) { dcOnly(8 * 16 * 256, 8); }
TEST(JpegIdct, MinusOneRoundsTowardsMinusInfinity) { dcOnly(-1 * 1 * 256, -1); }
TEST(JpegIdct, OverRangeWrapsAround) { dcOnly(1024 * 2 * 256, -128); }

TEST(JpegIdct, ButterflyWithOnlyIn1) {
  int32_t zz[64] = {};
  zz[1 * 8 + 0] = 256;  // in1 of column 0
  JPEG_IDCT_Columns(zz);
  const int32_t expected[8] = {256, 217, 145, 51, -51, -145, -217, -256};
  for (int k = 0; k < 8; k++) EXPECT_EQ(zz[k * 8], expected[k]) << k;
  for (int i = 0; i < 64; i++) {
    if (i % 8 != 0) {
      EXPECT_EQ(zz[i], 0);
    }
  }
}

TEST(JpegIdct, NegativeConstantProductIsShiftedNotNegated) {
  // in5 = 1: z13 = z10 = 1, tmp7 = 1, z5 = M(1, 473) = 1,
  // tmp6 = M(1, -668) + 1 - 1 = -3 (with -M(1, 668) it would be -2),
  // tmp5 = M(-1, 362) - tmp6 = -2 + 3 = 1, tmp4 = 0 - 1 + 1 = 0.
  int32_t zz[64] = {};
  zz[5 * 8 + 0] = 1;
  JPEG_IDCT_Columns(zz);
  const int32_t expected[8] = {1, -3, 1, 0, 0, -1, 3, -1};
  for (int k = 0; k < 8; k++) EXPECT_EQ(zz[k * 8], expected[k]) << k;
}

TEST(JpegIdct, ColumnWithOnlyRow7IsTransformed) {
  int32_t zz[64] = {};
  zz[7 * 8 + 3] = 4096;
  JPEG_IDCT_Columns(zz);
  int nonZero = 0;
  for (int k = 0; k < 8; k++) nonZero += zz[k * 8 + 3] != 0;
  EXPECT_EQ(nonZero, 8);
  for (int k = 0; k < 8; k++) EXPECT_EQ(zz[k * 8 + 0], 0);  // column 0 transformed, stays 0
}

TEST(JpegIdct, HonoursChunkStride) {
  int32_t zz[64] = {};
  zz[0] = 8 * 16 * 256;
  int8_t plane[8 * 16];
  memset(plane, 0x55, sizeof plane);
  JPEG_IDCT(zz, plane, 16);
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 16; x++) {
      EXPECT_EQ(plane[y * 16 + x], x < 8 ? 8 : 0x55) << x << "," << y;
    }
  }
}

TEST(JpegIdct, HostileCoefficientsAreDefined) {
  // Wrap-around arithmetic: no trap, and the same result every time (UBSan would
  // report signed overflow here if the transform used plain int arithmetic).
  int32_t zz[64], again[64];
  for (int i = 0; i < 64; i++) zz[i] = (i & 1) ? INT32_MAX : INT32_MIN + i;
  memcpy(again, zz, sizeof zz);
  int8_t a[64], b[64];
  JPEG_IDCT(zz, a, 8);
  JPEG_IDCT(again, b, 8);
  EXPECT_EQ(memcmp(a, b, 64), 0);
}

// ---------------------------------------------------------------------------
// Huffman tables

JPEG_HuffmanTable build(const HuffmanBody& body, int* result = nullptr) {
  Bytes bytes = body.bytes();
  JPEG_HuffmanTable table;
  memset(&table, 0xAB, sizeof table);
  const uint8_t* position = bytes.data();
  int ok = JPEG_HuffmanTable_Read(&table, &position, bytes.data() + bytes.size());
  if (result) *result = ok;
  if (ok) {
    EXPECT_EQ(position, bytes.data() + bytes.size());
  }
  table.huffval = nullptr;  // points into `bytes`, which goes away
  return table;
}

TEST(JpegHuffmanTable, LuminanceDcTableOfThePicture) {
  HuffmanBody body;
  for (int i = 0; i < 8; i++) body.counts[i] = 1;
  body.symbols = {0, 9, 8, 10, 7, 6, 5, 4};
  int ok = 0;
  JPEG_HuffmanTable table = build(body, &ok);
  ASSERT_EQ(ok, 1);
  const int32_t maxcode[8] = {0, 2, 6, 14, 30, 62, 126, 254};
  for (int i = 0; i < 8; i++) EXPECT_EQ(table.maxcode[i], maxcode[i]) << i;
  for (int i = 8; i < 16; i++) EXPECT_EQ(table.maxcode[i], -1) << i;
  struct Range {
    int first, last, nbits, symbol;
  } ranges[] = {{0, 127, 1, 0},   {128, 191, 2, 9}, {192, 223, 3, 8}, {224, 239, 4, 10},
                {240, 247, 5, 7}, {248, 251, 6, 6}, {252, 253, 7, 5}, {254, 254, 8, 4}};
  for (auto& r : ranges) {
    for (int b = r.first; b <= r.last; b++) {
      EXPECT_EQ(table.look_nbits[b], r.nbits) << b;
      EXPECT_EQ(table.look_sym[b], r.symbol) << b;
    }
  }
  EXPECT_EQ(table.look_nbits[255], 0);
  // valptr indexed by any code of its length gives that code's symbol.
  for (int i = 0; i < 8; i++) EXPECT_EQ(table.valptr[i] + table.maxcode[i], i) << i;
}

TEST(JpegHuffmanTable, SingleCodeTable) {
  int ok = 0;
  JPEG_HuffmanTable table = build(singleCode(0), &ok);
  ASSERT_EQ(ok, 1);
  for (int b = 0; b < 256; b++) EXPECT_EQ(table.look_nbits[b], b < 128 ? 1 : 0) << b;
  EXPECT_EQ(table.look_sym[0], 0);
  EXPECT_EQ(table.maxcode[0], 0);
  for (int i = 1; i < 16; i++) EXPECT_EQ(table.maxcode[i], -1);
}

TEST(JpegHuffmanTable, StandardAcLuminanceLimits) {
  int ok = 0;
  JPEG_HuffmanTable table = build(standardAcLuminance(), &ok);
  ASSERT_EQ(ok, 1);
  // Its 18 codes of up to 8 bits cover 251 of the 256 byte values (Kraft sum
  // 251/256); the last five begin codes of 9 bits and more.
  for (int b = 0; b < 256; b++) EXPECT_EQ(table.look_nbits[b] == 0, b >= 251) << b;
  EXPECT_EQ(table.maxcode[15], 65534);
}

TEST(JpegHuffmanTable, RefusesBodiesThatCannotBeDecodedSafely) {
  int ok = 1;
  build(HuffmanBody{}, &ok);  // no codes
  EXPECT_EQ(ok, 0);
  HuffmanBody tooMany;
  tooMany.counts[15] = 255;
  tooMany.counts[14] = 1;
  tooMany.symbols.assign(256, 1);
  build(tooMany, &ok);
  EXPECT_EQ(ok, 0);
  HuffmanBody oversubscribed;
  oversubscribed.counts[0] = 3;  // three codes of one bit
  oversubscribed.symbols = {1, 2, 3};
  build(oversubscribed, &ok);
  EXPECT_EQ(ok, 0);
  HuffmanBody full;  // 255 symbols of 16 bits: allowed
  full.counts[15] = 255;
  full.symbols.assign(255, 7);
  build(full, &ok);
  EXPECT_EQ(ok, 1);
  // A body that runs past the end of the data.
  Bytes truncated = standardDcLuminance().bytes();
  truncated.pop_back();
  JPEG_HuffmanTable table;
  const uint8_t* position = truncated.data();
  EXPECT_EQ(JPEG_HuffmanTable_Read(&table, &position, truncated.data() + truncated.size()), 0);
  position = truncated.data();
  EXPECT_EQ(JPEG_HuffmanTable_Skip(&position, truncated.data() + truncated.size()), 0);
}

// ---------------------------------------------------------------------------
// Coefficient decoding

struct BlockDecoder {
  HuffmanBody dcBody, acBody;
  Bytes dcBytes, acBytes;
  JPEG_HuffmanTable dc, ac;
  int32_t quant[64];
  int32_t dcLast = 0;
  int32_t zz[64];
  Bytes stream;
  JPEG_BitReader reader;

  BlockDecoder(const HuffmanBody& dcTable, const HuffmanBody& acTable)
      : dcBody(dcTable), acBody(acTable), dcBytes(dcTable.bytes()), acBytes(acTable.bytes()) {
    const uint8_t* p = dcBytes.data();
    EXPECT_EQ(JPEG_HuffmanTable_Read(&dc, &p, dcBytes.data() + dcBytes.size()), 1);
    p = acBytes.data();
    EXPECT_EQ(JPEG_HuffmanTable_Read(&ac, &p, acBytes.data() + acBytes.size()), 1);
    for (int i = 0; i < 64; i++) quant[i] = 1;
  }
  void start(const Bytes& bytes) {
    stream = bytes;
    reader = {stream.data(), (uint32_t)stream.size(), 0, 0, 0, 0};
  }
  int decode() { return JPEG_DecodeCoefficients(&dcLast, zz, quant, &dc, &ac, &reader, JPEG_ToZigZag); }
  // Bits consumed so far, counting stuffed zero bytes as no bits.
  int consumedBytes() const { return (int)reader.position; }
};

TEST(JpegDecodeCoefficients, ExtendCategoryOne) {
  BlockDecoder d(standardDcLuminance(), standardAcLuminance());
  for (int bit = 0; bit < 2; bit++) {
    BitWriter w;
    w.symbol(d.dcBody, 1);
    w.bits(bit, 1);
    w.symbol(d.acBody, 0x00);
    d.dcLast = 0;
    d.start(w.finish());
    ASSERT_EQ(d.decode(), 1);
    EXPECT_EQ(d.dcLast, bit ? 1 : -1);
    EXPECT_EQ(d.zz[0], bit ? 1 : -1);
  }
}

TEST(JpegDecodeCoefficients, ExtendCategoryThree) {
  BlockDecoder d(standardDcLuminance(), standardAcLuminance());
  const int expected[8] = {-7, -6, -5, -4, 4, 5, 6, 7};
  for (int v = 0; v < 8; v++) {
    BitWriter w;
    w.symbol(d.dcBody, 3);
    w.bits(v, 3);
    w.symbol(d.acBody, 0x00);
    d.dcLast = 100;
    d.start(w.finish());
    ASSERT_EQ(d.decode(), 1);
    EXPECT_EQ(d.dcLast, 100 + expected[v]) << v;
  }
}

TEST(JpegDecodeCoefficients, DcCategoryZeroKeepsPredictorAndStoresIt) {
  BlockDecoder d(standardDcLuminance(), standardAcLuminance());
  d.quant[0] = 7;
  BitWriter w;
  w.symbol(d.dcBody, 0);
  w.symbol(d.acBody, 0x00);
  d.dcLast = -5;
  d.start(w.finish());
  ASSERT_EQ(d.decode(), 1);
  EXPECT_EQ(d.dcLast, -5);
  EXPECT_EQ(d.zz[0], -35);
  for (int i = 1; i < 64; i++) EXPECT_EQ(d.zz[i], 0);  // end of block right after DC
}

TEST(JpegDecodeCoefficients, SixteenZerosThenOneCoefficient) {
  BlockDecoder d(standardDcLuminance(), standardAcLuminance());
  for (int i = 0; i < 64; i++) d.quant[i] = 1000 + i;
  BitWriter w;
  w.symbol(d.dcBody, 0);
  w.symbol(d.acBody, 0xF0);
  w.symbol(d.acBody, 0x01);
  w.bits(1, 1);
  w.symbol(d.acBody, 0x00);
  d.start(w.finish());
  ASSERT_EQ(d.decode(), 1);
  EXPECT_EQ(JPEG_ToZigZag[17], 19);
  for (int i = 1; i < 64; i++) EXPECT_EQ(d.zz[i], i == 19 ? 1017 : 0) << i;
}

TEST(JpegDecodeCoefficients, Position63EndsTheBlockWithoutEndOfBlock) {
  BlockDecoder d(standardDcLuminance(), standardAcLuminance());
  BitWriter w;
  w.symbol(d.dcBody, 0);
  for (int i = 0; i < 3; i++) w.symbol(d.acBody, 0xF0);  // k = 49
  w.symbol(d.acBody, 0xE1);                              // run 14, size 1: position 63
  w.bits(0, 1);                                          // -1
  // The next block follows at once: DC category 2, value 3, end of block.
  w.symbol(d.dcBody, 2);
  w.bits(3, 2);
  w.symbol(d.acBody, 0x00);
  d.start(w.finish());
  ASSERT_EQ(d.decode(), 1);
  EXPECT_EQ(d.zz[63], -1);
  ASSERT_EQ(d.decode(), 1);
  EXPECT_EQ(d.dcLast, 3);
}

TEST(JpegDecodeCoefficients, RunsPastCoefficient63AreRefused) {
  BlockDecoder d(standardDcLuminance(), standardAcLuminance());
  {
    BitWriter w;
    w.symbol(d.dcBody, 0);
    for (int i = 0; i < 3; i++) w.symbol(d.acBody, 0xF0);  // k = 49
    w.symbol(d.acBody, 0xF1);                              // run 15: position 64
    w.bits(1, 1);
    d.start(w.finish());
    EXPECT_EQ(d.decode(), 0);
  }
  {
    BitWriter w;
    w.symbol(d.dcBody, 0);
    for (int i = 0; i < 4; i++) w.symbol(d.acBody, 0xF0);  // k = 65
    w.symbol(d.acBody, 0x00);
    d.start(w.finish());
    EXPECT_EQ(d.decode(), 0);
  }
}

TEST(JpegDecodeCoefficients, CodeMatchingNoTableIsRefused) {
  // Only the codes 0 (one bit) exist: sixteen 1 bits match nothing.
  BlockDecoder d(singleCode(0), singleCode(0));
  d.start(Bytes{0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
  EXPECT_EQ(d.decode(), 0);
}

TEST(JpegDecodeCoefficients, ByteStuffingAndZeroBytesPastTheEnd) {
  // DC table: code 0 -> category 0, code 1 -> category 8; AC table: 0 -> end of block.
  HuffmanBody dc;
  dc.counts[0] = 2;
  dc.symbols = {0, 8};
  BlockDecoder d(dc, singleCode(0x00));
  // 1 (category 8), then 8 bits 1111111 1, then end of block 0: FF 00 80.
  d.start(Bytes{0xFF, 0x00, 0x80});
  ASSERT_EQ(d.decode(), 1);
  EXPECT_EQ(d.dcLast, 255);
  // The first refill fetched FF (skipping its 00), 80 and fed two zero bytes past
  // the end; the refill before the end-of-block code a third zero byte. The
  // position stays at the end.
  EXPECT_EQ(d.reader.position, 3u);
  EXPECT_EQ(d.reader.zeros_fed, 3u);
  EXPECT_EQ(d.reader.bits_left, 32u - 9u + 8u - 1u);
  // Past the end the reader goes on with zero bits: category 0, end of block.
  ASSERT_EQ(d.decode(), 1);
  EXPECT_EQ(d.dcLast, 255);
}

TEST(JpegDecodeCoefficients, HostilePredictorWrapsAround) {
  HuffmanBody dc;
  dc.counts[0] = 1;
  dc.symbols = {16};
  BlockDecoder d(dc, singleCode(0x00));
  for (int i = 0; i < 64; i++) d.quant[i] = 255 * 492;
  BitWriter w;
  for (int block = 0; block < 4; block++) {
    w.bits(0, 1);
    w.bits(0xFFFF, 16);
    w.bits(0, 1);
  }
  d.dcLast = INT32_MAX - 10;
  d.start(w.finish());
  ASSERT_EQ(d.decode(), 1);
  EXPECT_EQ(d.dcLast, (int32_t)((uint32_t)INT32_MAX - 10 + 0xFFFF));
}

// ---------------------------------------------------------------------------
// The bit reader at markers

TEST(JpegBitReader, StopsAtAMarkerAndFeedsZeros) {
  // 0x12, then a restart marker behind a fill byte: the reader takes 0x12 and stays
  // on the fill byte, feeding three zero bytes in place of data.
  BlockDecoder d(singleCode(0), singleCode(0x00));
  d.start(Bytes{0x12, 0xFF, 0xFF, 0xD0, 0x34});
  ASSERT_EQ(d.decode(), 1);  // bits 0 (DC category 0) and 0 (end of block)
  EXPECT_EQ(d.reader.position, 1u);
  EXPECT_EQ(d.reader.zeros_fed, 3u);
  EXPECT_EQ(d.reader.bits_left, 30u);
  EXPECT_EQ(d.reader.bits_data, 0x12000000u);
}

// ---------------------------------------------------------------------------
// Colour conversion

uint16_t convertOne(int y, int cb, int cr) {
  int8_t Y[64], Cb[64], Cr[64];
  memset(Y, y, 64);
  memset(Cb, cb, 64);
  memset(Cr, cr, 64);
  uint16_t out[64];
  JPEG_ConvertBlock(Y, Cb, Cr, 256, 256, 256, 256, 256, 256, 8, 8, 0, out, 8);
  for (int i = 1; i < 64; i++) EXPECT_EQ(out[i], out[0]);
  return out[0];
}

TEST(JpegConvert, ListedPixels) {
  EXPECT_EQ(convertOne(-64, 0, 0), 0x8000);
  EXPECT_EQ(convertOne(0, 0, 0), 0xBDEF);
  EXPECT_EQ(convertOne(59, 0, 0), 0xFBDE);
  EXPECT_EQ(convertOne(63, 0, 0), 0xFFFF);
  EXPECT_EQ(convertOne(1, -1, 0), 0xBE10);
  EXPECT_EQ(convertOne(0, 0, 63), 0xBC9F);
  EXPECT_EQ(convertOne(-128, -128, -128), 0x8220);
  EXPECT_EQ(convertOne(127, 127, 0) >> 10 & 31, 31);
}

TEST(JpegConvert, ComponentRangeTable) {
  for (int i = 0; i < 96; i++) {
    EXPECT_EQ(JPEG_ComponentRange[i], i < 32 ? 0 : i < 64 ? i - 32 : 31) << i;
  }
}

TEST(JpegConvert, FastPathEqualsGeneralPathAndHonoursStride) {
  int8_t planes[384];
  uint32_t seed = 12345;
  for (auto& s : planes) {
    seed = seed * 1103515245 + 12345;
    s = (int8_t)(seed >> 16);
  }
  const int stride = 240;
  std::vector<uint16_t> fast(stride * 17, 0x1234), general(stride * 17, 0x1234);
  JPEG_ConvertBlock(planes, planes + 256, planes + 320, 256, 256, 128, 128, 128, 128, 16, 16, 1, fast.data(), stride);
  JPEG_ConvertBlock(planes, planes + 256, planes + 320, 256, 256, 128, 128, 128, 128, 16, 16, 0, general.data(),
                    stride);
  EXPECT_EQ(fast, general);
  for (int y = 0; y < 17; y++) {
    for (int x = 0; x < stride; x++) {
      bool inside = x < 16 && y < 16;
      EXPECT_EQ(fast[y * stride + x] == 0x1234, !inside) << x << "," << y;
    }
  }
}

TEST(JpegConvert, FourTwoTwoTakesChromaAtHalfColumn) {
  int8_t Y[128], Cb[64], Cr[64];
  memset(Y, 0, sizeof Y);
  for (int i = 0; i < 64; i++) {
    Cb[i] = (int8_t)(i - 32);
    Cr[i] = (int8_t)(31 - i);
  }
  uint16_t out[16 * 8];
  JPEG_ConvertBlock(Y, Cb, Cr, 256, 256, 128, 256, 128, 256, 16, 8, 0, out, 16);
  for (int py = 0; py < 8; py++) {
    for (int px = 0; px < 16; px++) {
      EXPECT_EQ(out[py * 16 + px], convertOne(0, Cb[py * 8 + px / 2], Cr[py * 8 + px / 2]));
    }
  }
}

// ---------------------------------------------------------------------------
// Header walk and JPEG_Match

TEST(JpegMatch, Cases) {
  const uint8_t soi[] = {0xFF, 0xD8}, eoi[] = {0xFF, 0xD9}, other[] = {0x89, 0x50};
  EXPECT_EQ(JPEG_Match(soi, 0), 0);
  EXPECT_EQ(JPEG_Match(soi, 1), 1);
  EXPECT_EQ(JPEG_Match(soi, 2), 1);
  EXPECT_EQ(JPEG_Match(eoi, 2), 0);
  EXPECT_EQ(JPEG_Match(other, 2), 0);
  EXPECT_EQ(JPEG_Match(other, 1), 0);
}

// A minimal grey 8x8 stream with every part in place; `middle` is inserted
// between the tables and the frame header.
Bytes greyStream(const Bytes& middle = {}, const Bytes& entropy = {}) {
  Bytes s = {0xFF, 0xD8};
  append(s, dqt(0, 1));
  append(s, dht(0, 0, singleCode(0)));
  append(s, dht(1, 0, singleCode(0)));
  append(s, middle);
  append(s, sof0(8, 8, {{1, 1, 1, 0}}));
  append(s, sos({{1, 0, 0}}));
  append(s, entropy.empty() ? Bytes{0x3F} : entropy);
  append(s, Bytes{0xFF, 0xD9});
  return s;
}

int walk(const Bytes& s, JPEG_Decoder* decoder, const uint8_t** position) {
  *position = s.data();
  return JPEG_Decoder_ReadHeaders(decoder, position, s.data() + s.size());
}

TEST(JpegHeaderWalk, MinimalStream) {
  Bytes s = greyStream();
  JPEG_Decoder decoder;
  const uint8_t* p;
  ASSERT_EQ(walk(s, &decoder, &p), 1);
  EXPECT_EQ(p, s.data() + s.size() - 3);
  EXPECT_EQ(decoder.frame.width, 8);
  EXPECT_EQ(decoder.frame.height, 8);
  EXPECT_EQ(decoder.frame.precision, 8);
  EXPECT_EQ(decoder.frame.marker, JPEG_Marker_SOF0);
  EXPECT_EQ(decoder.frame.encoding, 0);
  EXPECT_EQ(decoder.frame.differential, 1);
  EXPECT_EQ(decoder.frame.componentCount, 1);
  EXPECT_EQ(decoder.scan.componentCount, 1);
  EXPECT_EQ(decoder.scan.spectralEnd, 63);
  EXPECT_EQ(decoder.restartInterval, 0u);
  EXPECT_EQ(decoder.quantTables[0][0], 256);
  EXPECT_EQ(decoder.quantTables[0][1], 355);  // zig-zag 1 is row-major 1
  EXPECT_EQ(decoder.quantTables[0][2], 355);  // zig-zag 2 is row-major 8
  EXPECT_EQ(decoder.quantTables[0][63], 19);
  EXPECT_NE(decoder.dcTables[0], nullptr);
  EXPECT_NE(decoder.acTables[0], nullptr);
  EXPECT_EQ(decoder.dcTables[1], nullptr);  // cleared record
  uint16_t out[64];
  EXPECT_EQ(JPEG_DecompressImage(s.data(), (unsigned)s.size(), out, 8, 8), 1);
  for (int i = 0; i < 64; i++) EXPECT_EQ(out[i], 0xBDEF);  // DC 0: mid grey
}

TEST(JpegHeaderWalk, SegmentsWithSeveralTablesAndClassBytes) {
  Bytes dhtBody = {0x00};
  append(dhtBody, singleCode(0).bytes());
  dhtBody.push_back(0x11);
  append(dhtBody, singleCode(1).bytes());
  dhtBody.push_back(0x11);  // AC 1 again: the later definition wins
  append(dhtBody, singleCode(2).bytes());
  Bytes dqtBody = {0x00};
  for (int i = 0; i < 64; i++) dqtBody.push_back(2);
  dqtBody.push_back(0x01);
  for (int i = 0; i < 64; i++) dqtBody.push_back(3);
  Bytes middle = segment(0xFFC4, dhtBody);
  append(middle, segment(0xFFDB, dqtBody));
  append(middle, segment(0xFFDD, Bytes{0x00, 0x00}));  // interval 0
  Bytes s = greyStream(middle);
  JPEG_Decoder decoder;
  const uint8_t* p;
  ASSERT_EQ(walk(s, &decoder, &p), 1);
  EXPECT_EQ(decoder.acTables[1][16], 2);  // the later definition of AC 1 won
  EXPECT_EQ(decoder.dcTables[0][16], 0);
  EXPECT_EQ(decoder.quantTables[0][0], 2 * 256);  // slot 0 redefined
  EXPECT_EQ(decoder.quantTables[1][0], 3 * 256);
  EXPECT_EQ(decoder.quantTablesDefined, 3);
  EXPECT_EQ(decoder.restartInterval, 0u);
}

TEST(JpegHeaderWalk, ApplicationAndCommentSegmentsArePassedOver) {
  Bytes middle = segment(0xFFE0, Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  append(middle, segment(0xFFE1, Bytes(20, 0xC0)));  // contents that look like markers
  append(middle, segment(0xFFFE, Bytes(21, 0xFF)));
  Bytes s = greyStream(middle);
  JPEG_Decoder decoder;
  const uint8_t* p;
  ASSERT_EQ(walk(s, &decoder, &p), 1);
  EXPECT_EQ(decoder.frame.componentCount, 1);
}

TEST(JpegHeaderWalk, FillBytesAndUnhandledMarkers) {
  // Any number of fill bytes before a marker, odd or even: the marker behind them
  // is found.
  for (int fill = 1; fill <= 5; fill++) {
    Bytes s = greyStream(Bytes((size_t)fill, 0xFF));
    JPEG_Decoder decoder;
    const uint8_t* p;
    EXPECT_EQ(walk(s, &decoder, &p), 1) << fill;
    EXPECT_EQ(decoder.frame.componentCount, 1) << fill;
    uint16_t out[64];
    EXPECT_EQ(JPEG_DecompressImage(s.data(), (unsigned)s.size(), out, 8, 8), 1) << fill;
  }
  // An unhandled segment (DNL) is passed over by its length.
  Bytes s = greyStream(segment(0xFFDC, Bytes{0x00, 0x08}));
  JPEG_Decoder decoder;
  const uint8_t* p;
  EXPECT_EQ(walk(s, &decoder, &p), 1);
  EXPECT_EQ(decoder.frame.componentCount, 1);
  // Bytes between segments that form no marker are stepped over.
  s = greyStream(Bytes{0x00, 0x12, 0xFF, 0x00, 0x34});
  EXPECT_EQ(walk(s, &decoder, &p), 1);
  EXPECT_EQ(decoder.frame.componentCount, 1);
}

TEST(JpegHeaderWalk, RefusesWhatItCannotHoldOrReach) {
  JPEG_Decoder decoder;
  const uint8_t* p;
  Bytes noScan = {0xFF, 0xD8};
  append(noScan, dqt(0, 1));
  EXPECT_EQ(walk(noScan, &decoder, &p), 0);  // the walk reaches the end
  EXPECT_EQ(walk(Bytes{0xFF}, &decoder, &p), 0);
  Bytes s = greyStream(dqt(4, 1));  // slot above 3
  EXPECT_EQ(walk(s, &decoder, &p), 0);
  s = greyStream(dht(0, 5, singleCode(0)));
  EXPECT_EQ(walk(s, &decoder, &p), 0);
  s = greyStream(sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}, {5, 1, 1, 0}}));
  EXPECT_EQ(walk(s, &decoder, &p), 0);  // five components
  s = greyStream(sof0(8, 8, {{1, 1, 1, 4}}));
  EXPECT_EQ(walk(s, &decoder, &p), 0);  // quantisation slot 4
  // Every prefix of a good stream is refused or stops at its SOS.
  s = greyStream();
  for (size_t n = 0; n + 3 < s.size(); n++) {
    Bytes prefix(s.begin(), s.begin() + (long)n);
    EXPECT_EQ(walk(prefix, &decoder, &p), 0) << n;
  }
}

// A stream holds one frame: a second frame header before the scan (of another
// size or the same) is refused where it stands, by both decoders.
TEST(JpegHeaderWalk, RefusesASecondFrameHeader) {
  for (int height : {8, 16}) {
    SCOPED_TRACE(height);
    Bytes first = sof0(8, height, {{1, 1, 1, 0}});
    Bytes s = greyStream(first);
    size_t second = 2 + dqt(0, 1).size() + 2 * dht(0, 0, singleCode(0)).size() + first.size();
    ASSERT_EQ(s[second + 1], 0xC0);
    JPEG_Decoder decoder, reference;
    const uint8_t* p;
    EXPECT_EQ(walk(s, &decoder, &p), 0);
    EXPECT_EQ(decoder.refusal, JPEG_Refusal_SecondFrame);
    EXPECT_EQ(decoder.refusalOffset, second);
    EXPECT_EQ(decoder.refusalValue, 0xFFC0u);
    p = s.data();
    EXPECT_EQ(jpeg_reference::JPEG_Decoder_ReadHeaders(&reference, &p, s.data() + s.size()), 0);
    EXPECT_EQ(reference.refusal, JPEG_Refusal_SecondFrame);
    EXPECT_EQ(reference.refusalOffset, second);
    uint16_t out[256];
    EXPECT_EQ(JPEG_DecompressImage(s.data(), (unsigned)s.size(), out, 8, 16), 0);
  }
  // An extended sequential frame (SOF1) after a baseline one as well.
  Bytes s = greyStream(segment(0xFFC1, Bytes{8, 0, 8, 0, 8, 1, 1, 0x11, 0}));
  JPEG_Decoder decoder;
  const uint8_t* p;
  EXPECT_EQ(walk(s, &decoder, &p), 0);
  EXPECT_EQ(decoder.refusal, JPEG_Refusal_SecondFrame);
}

// The least data a picture takes: every block at least two bits (a DC code and an
// AC code of one bit or more). Grey pictures with one-bit codes take exactly that
// (each zero bit pair a block of DC 0 ending at once), so the bound is met.
TEST(JpegDriver, DataBoundIsTheLeastThatDecodes) {
  auto stream = [](int width, int height, size_t dataBytes) {
    Bytes s = {0xFF, 0xD8};
    append(s, dqt(0, 1));
    append(s, dht(0, 0, singleCode(0)));
    append(s, dht(1, 0, singleCode(0)));
    append(s, sof0(width, height, {{1, 1, 1, 0}}));
    append(s, sos({{1, 0, 0}}));
    append(s, Bytes(dataBytes, 0));
    append(s, Bytes{0xFF, 0xD9});
    return s;
  };
  struct Case {
    int width, height;
    size_t dataBytes;
    uint64_t leastBytes;
    uint32_t reachableHeight;
    int decodes;
  } cases[] = {
      {13, 9, 1, 1, 9, 1},         // four blocks, eight bits
      {64, 64, 16, 16, 64, 1},     // 64 blocks
      {64, 64, 13, 16, 64, 0},     // 15 bytes with the end marker: each row of MCUs reachable, not every block
      {64, 512, 13, 128, 64, 0},   // 120 bits reach 8 of the 64 rows of MCUs
      {64, 512, 14, 128, 64, 0},   // 128 bits: the eight rows exactly
      {64, 512, 15, 128, 72, 0},   // 136 bits: into a ninth
      {65535, 8, 0, 2048, 8, 0},   // 8192 blocks in one row; the end marker reaches into it
      {8, 65535, 0, 2048, 64, 0},  // 8192 rows of one block: 16 bits reach 8 of them
      {64, 0, 0, 0, 0, 1},         // no rows (a DNL height): nothing to decode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(c.dataBytes));
    Bytes s = stream(c.width, c.height, c.dataBytes);
    JPEG_Decoder decoder;
    const uint8_t* p;
    ASSERT_EQ(walk(s, &decoder, &p), 1);
    JPEG_DataBound bound;
    ASSERT_EQ(JPEG_Decoder_CheckImage(&decoder, p, &bound), 1);
    EXPECT_EQ(bound.leastBytes, c.leastBytes);
    EXPECT_EQ(bound.availableBytes, c.dataBytes + 2);
    EXPECT_EQ(bound.reachableHeight, c.reachableHeight);
    // The whole picture decodes only when the data holds the least it takes, and
    // draws nothing below the rows the data can reach.
    if ((uint64_t)c.width * c.height > (1u << 20)) continue;
    std::vector<uint16_t> out((size_t)c.width * (c.height + 8), 0x1234);
    EXPECT_EQ(JPEG_Decoder_ReadImage(&decoder, &p, out.data(), c.width, c.height), c.decodes);
    EXPECT_EQ(c.decodes == 1, bound.leastBytes <= bound.availableBytes);
    for (size_t i = (size_t)c.width * c.reachableHeight; i < out.size(); i++) ASSERT_EQ(out[i], 0x1234) << i;
    if (c.decodes && c.reachableHeight > 0) {
      EXPECT_NE(out[(size_t)c.width * (c.reachableHeight - 1)], 0x1234);
    }
  }
  // A stream that the driver refuses before its first MCU is refused here too, for
  // the same reason.
  Bytes s = stream(8, 8, 1);
  s[2 + dqt(0, 1).size() + 4] = 0x01;  // the DC table in slot 1
  JPEG_Decoder decoder;
  const uint8_t* p;
  ASSERT_EQ(walk(s, &decoder, &p), 1);
  JPEG_DataBound bound;
  EXPECT_EQ(JPEG_Decoder_CheckImage(&decoder, p, &bound), 0);
  EXPECT_EQ(decoder.refusal, JPEG_Refusal_DcTableUndefined);
  EXPECT_EQ(decoder.refusalValue, 0u);
}

TEST(JpegDriver, RefusesScansThatDoNotMatchTheFrame) {
  uint16_t out[256];
  auto decode = [&](const Bytes& frame, const Bytes& scan) {
    Bytes s = {0xFF, 0xD8};
    append(s, dqt(0, 1));
    append(s, dht(0, 0, singleCode(0)));
    append(s, dht(1, 0, singleCode(0)));
    append(s, frame);
    append(s, scan);
    append(s, Bytes(16, 0));
    append(s, Bytes{0xFF, 0xD9});
    return JPEG_DecompressImage(s.data(), (unsigned)s.size(), out, 16, 16);
  };
  EXPECT_EQ(decode(sof0(8, 8, {{1, 1, 1, 0}}), sos({{1, 0, 0}})), 1);
  EXPECT_EQ(decode(sof0(8, 8, {{1, 1, 1, 0}}), sos({{1, 1, 0}})), 0);  // DC slot 1 undefined
  EXPECT_EQ(decode(sof0(8, 8, {{1, 1, 1, 0}}), sos({{2, 0, 0}})), 0);  // unknown component
  EXPECT_EQ(decode(sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}}), sos({{1, 0, 0}})), 0);
  EXPECT_EQ(decode(sof0(8, 8, {{1, 1, 1, 0}, {1, 1, 1, 0}}), sos({{1, 0, 0}, {1, 0, 0}})), 0);
  EXPECT_EQ(decode(sof0(8, 8, {{1, 3, 1, 0}, {2, 1, 1, 0}}), sos({{1, 0, 0}, {2, 0, 0}})), 0);
  EXPECT_EQ(decode(sof0(8, 8, {{1, 0, 1, 0}, {2, 1, 1, 0}}), sos({{1, 0, 0}, {2, 0, 0}})), 0);
  EXPECT_EQ(decode(sof0(8, 8, {{1, 4, 2, 0}, {2, 2, 1, 0}, {3, 1, 1, 0}}), sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}})),
            0);  // 11 blocks
  EXPECT_EQ(decode(sof0(8, 8, {{1, 4, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}), sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}})),
            1);  // 10 blocks
  // Components in another order than the frame's.
  EXPECT_EQ(decode(sof0(8, 8, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}), sos({{3, 0, 0}, {1, 0, 0}, {2, 0, 0}})), 1);
}

// Every block lands where the scan's order puts it: DC-only blocks, each with a
// value of its own, so that blocks decoded in another order (the frame's instead
// of the scan's, or rows of blocks swapped) or placed in another component's plane
// show as wrong pixels. The expected picture is worked out here from the layout.
TEST(JpegDriver, ScanOrderAndTenBlockMcusPlaceEveryBlock) {
  struct Layout {
    const char* name;
    std::vector<FrameComponent> frame;
    std::vector<uint8_t> scanOrder;
    int width, height;
  } layouts[] = {
      {"scan 3, 1, 2 against frame 1, 2, 3", {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}, {3, 1, 2}, 32, 32},
      {"scan 2, 3, 1", {{1, 2, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}, {2, 3, 1}, 32, 16},
      {"ten blocks: Y 4x2", {{1, 4, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}, {}, 64, 32},
      {"ten blocks: Y 2x2, Cb 2x2, Cr 2x1", {{1, 2, 2, 0}, {2, 2, 2, 1}, {3, 2, 1, 1}}, {3, 2, 1}, 32, 32},
      {"seven blocks: Y 1x4, Cb 1x2, Cr 1x1, scan 1, 3, 2",
       {{1, 1, 4, 0}, {2, 1, 2, 1}, {3, 1, 1, 1}},
       {1, 3, 2},
       16,
       64},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    int hMax = 1, vMax = 1;
    for (auto& c : layout.frame) {
      hMax = std::max(hMax, (int)c.h);
      vMax = std::max(vMax, (int)c.v);
    }
    int mcuWidth = 8 * hMax, mcuHeight = 8 * vMax;
    int columns = layout.width / mcuWidth;
    // dc[id][mcu][block]: the DC value of each block, coded in the scan's order.
    std::map<int, std::vector<int>> dcOf;
    std::map<int, int> counter;
    SyntheticStream stream;
    stream.width = layout.width;
    stream.height = layout.height;
    stream.frame = layout.frame;
    stream.scanOrder = layout.scanOrder;
    stream.block = [&](int, int id, int zigzag[64]) {
      int n = counter[id]++;
      int value = (int)((uint32_t)(n * 97 + id * 211) * 2654435761u % 601) - 300;
      dcOf[id].push_back(value);
      zigzag[0] = value;
    };
    Bytes s = stream.bytes();
    std::vector<uint16_t> out((size_t)layout.width * layout.height, 0x1234);
    ASSERT_EQ(JPEG_DecompressImage(s.data(), (unsigned)s.size(), out.data(), layout.width, layout.height), 1);
    // The sample of a DC-only block: value * quantiser * 256 >> 12 (quantisers: 2
    // for the first component's table, 3 for the other).
    auto sampleAt = [&](const FrameComponent& c, int mcu, int x, int y) {
      int sx = x * c.h / hMax, sy = y * c.v / vMax;
      int block = (sy / 8) * c.h + sx / 8;
      int dc = dcOf[c.id][(size_t)(mcu * c.h * c.v + block)];
      int quant = c.quant == 0 ? 2 : 3;
      return (dc * quant * 256) >> 12;
    };
    for (int y = 0; y < layout.height; y++) {
      for (int x = 0; x < layout.width; x++) {
        int mcu = (y / mcuHeight) * columns + x / mcuWidth;
        int samples[3];
        for (auto& c : layout.frame) samples[c.id - 1] = sampleAt(c, mcu, x % mcuWidth, y % mcuHeight);
        ASSERT_EQ(out[(size_t)y * layout.width + x], convertOne(samples[0], samples[1], samples[2])) << x << "," << y;
      }
    }
  }
}

TEST(JpegDriver, FrameHeightZeroDecodesNothing) {
  Bytes s = {0xFF, 0xD8};
  append(s, dqt(0, 1));
  append(s, dht(0, 0, singleCode(0)));
  append(s, dht(1, 0, singleCode(0)));
  append(s, sof0(8, 0, {{1, 1, 1, 0}}));
  append(s, sos({{1, 0, 0}}));
  append(s, Bytes{0xFF, 0xD9});
  JPEG_Decoder decoder;
  const uint8_t* p;
  ASSERT_EQ(walk(s, &decoder, &p), 1);
  const uint8_t* entropy = p;
  uint16_t out[64] = {};
  EXPECT_EQ(JPEG_Decoder_ReadImage(&decoder, &p, out, 8, 8), 1);
  EXPECT_EQ(p, entropy + 2);
  for (uint16_t pixel : out) EXPECT_EQ(pixel, 0);
}

// Restart interval of 4 on a 64 x 8 grey image (8 MCUs), each MCU coded with DC
// differences so that a missed predictor reset would show.
TEST(JpegDriver, RestartIntervalResetsPredictors) {
  HuffmanBody dcTable = standardDcLuminance();
  HuffmanBody acTable = singleCode(0x00);
  for (bool endAtInterval : {false, true}) {
    BitWriter w;
    Bytes entropy;
    for (int mcu = 0; mcu < 8; mcu++) {
      int diff = (mcu % 4 == 0) ? 10 : 1;  // absolute DC 10, 11, 12, 13 per interval
      int s = BitWriter::category(diff);
      w.symbol(dcTable, s);
      w.magnitude(diff, s);
      w.symbol(acTable, 0x00);
      if (mcu == 3) {
        append(entropy, w.finish());
        w = BitWriter();
        append(entropy, Bytes{0xFF, 0xD0});
      }
    }
    append(entropy, w.finish());
    Bytes s = {0xFF, 0xD8};
    append(s, dqt(0, 16));
    append(s, dht(0, 0, dcTable));
    append(s, dht(1, 0, acTable));
    append(s, segment(0xFFDD, Bytes{0x00, 0x04}));
    append(s, sof0(64, 8, {{1, 1, 1, 0}}));
    append(s, sos({{1, 0, 0}}));
    size_t entropyStart = s.size();
    append(s, entropy);
    append(s, Bytes{0xFF, 0xD9});
    if (endAtInterval) append(s, Bytes{0x00, 0x00, 0x12});  // bytes behind the EOI
    JPEG_Decoder decoder;
    const uint8_t* p;
    ASSERT_EQ(walk(s, &decoder, &p), 1);
    ASSERT_EQ(p, s.data() + entropyStart);
    EXPECT_EQ(decoder.restartInterval, 4u);
    std::vector<uint16_t> out(64 * 8);
    ASSERT_EQ(JPEG_Decoder_ReadImage(&decoder, &p, out.data(), 64, 8), 1);
    // The interval's end coincides with the data's end: stop just past FF D9.
    EXPECT_EQ(p, s.data() + entropyStart + entropy.size() + 2);
    for (int mcu = 0; mcu < 8; mcu++) {
      int dc = 10 + mcu % 4;  // times 16 * 256, shifted by 12: sample dc
      uint16_t expected = convertOne(dc, 0, 0);
      EXPECT_EQ(out[mcu * 8], expected) << mcu;
    }
  }
}

}  // namespace
