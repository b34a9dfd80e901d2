// libFuzzer target for the JPEG decoder: any input must decode or return 0 without
// reading outside the input, writing outside the bitmap or undefined behaviour
// (built with ASan and UBSan). The decoder must also agree bit for bit with the
// reference decoder (tests/arm9/jpeg/reference_decoder), its literal transcription of
// the decoding rules: same result, same reason for a refusal, same pixels, same
// final read position.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// With the decoder's AVX2 copy linked (x86-64), its declarations too.
#if defined(PIXITONE_JPEG_FUZZ_AVX2_COPY)
#define PIXITONE_JPEG_AVX2 1
#endif
#include "jpeg_decoder.h"
#include "reference_decoder.h"

namespace {

// Frames above this many pixels are only walked, to keep every run short (a
// 30-byte input may declare 65535 x 65535, and the driver decodes the whole MCU
// grid from zero bits).
constexpr uint64_t kMaxPixels = 1 << 18;

[[noreturn]] void mismatch(const char* what) {
  fprintf(stderr, "jpeg_fuzzer: decoder and reference disagree: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  JPEG_Decoder decoder;
  JPEG_Decoder referenceDecoder;
  const uint8_t* position = data;
  const uint8_t* referencePosition = data;
  int walked = JPEG_Decoder_ReadHeaders(&decoder, &position, data + size);
  int referenceWalked = jpeg_reference::JPEG_Decoder_ReadHeaders(&referenceDecoder, &referencePosition, data + size);
  if (walked != referenceWalked) mismatch("header walk result");
  if (decoder.refusal != referenceDecoder.refusal) mismatch("header walk's reason for refusing");
  if (decoder.refusalOffset != referenceDecoder.refusalOffset) mismatch("header walk's refusal offset");
  if (!walked) return 0;
  if (position != referencePosition) mismatch("position after the header walk");

  // The check before allocation (JPEG_Decoder_CheckImage), on a copy of the record;
  // compared with the driver's result below.
  JPEG_Decoder checked = decoder;
  JPEG_DataBound bound;
  int planned = JPEG_Decoder_CheckImage(&checked, position, &bound);
  if (planned && (bound.reachableHeight > decoder.frame.height || bound.availableBytes != data + size - position)) {
    mismatch("data bound");
  }

  uint32_t width = decoder.frame.width, height = decoder.frame.height;
  if ((uint64_t)width * height > kMaxPixels) return 0;
  // A bitmap around the frame's size: rounded up to 32, less up to 31 pixels in each
  // direction chosen by the input's last byte, so clipping is exercised too.
  uint8_t last = size ? data[size - 1] : 0;
  int bitmapWidth = (int)((width + 31) & ~31u) - (last & 31);
  int bitmapHeight = (int)((height + 31) & ~31u) - ((last >> 3) & 31);
  if (bitmapWidth < 1) bitmapWidth = 1;
  if (bitmapHeight < 1) bitmapHeight = 1;
  size_t pixels = (size_t)bitmapWidth * bitmapHeight;
  std::vector<uint16_t> bitmap(pixels, 0x5555), referenceBitmap(pixels, 0x5555);

#if defined(PIXITONE_JPEG_FUZZ_AVX2_COPY)
  const JPEG_Decoder walkedDecoder = decoder;
  const uint8_t* const scanPosition = position;
#endif
  int decoded = JPEG_Decoder_ReadImage(&decoder, &position, bitmap.data(), bitmapWidth, bitmapHeight);
  int referenceDecoded = jpeg_reference::JPEG_Decoder_ReadImage(&referenceDecoder, &referencePosition,
                                                                referenceBitmap.data(), bitmapWidth, bitmapHeight);
  if (decoded != referenceDecoded) mismatch("image result");
  if (decoder.refusal != referenceDecoder.refusal) mismatch("reason for refusing the image");
  if (decoder.refusalOffset != referenceDecoder.refusalOffset) mismatch("refusal offset");
  if (decoder.refusalValue != referenceDecoder.refusalValue) mismatch("refusal value");
  if (bitmap != referenceBitmap) mismatch("pixels");
  if (decoded && position != referencePosition) mismatch("position after the image");
  if (position < data || position > data + size) abort();
  // The check refuses what the driver refuses before its first MCU, for the same
  // reason; a whole picture decodes only with the least data it takes; nothing is
  // drawn below the rows that the data can reach.
  if (!planned) {
    if (decoded || checked.refusal != decoder.refusal || checked.refusalOffset != decoder.refusalOffset ||
        checked.refusalValue != decoder.refusalValue) {
      mismatch("check before the image: refusal");
    }
  } else {
    if (decoded && (uint32_t)bitmapHeight >= height && bound.leastBytes > bound.availableBytes) {
      mismatch("data bound: a picture decoded from less data than it takes");
    }
    // (Below the whole picture, MCUs that overhang its last row may be drawn.)
    if (bound.reachableHeight < height) {
      for (size_t i = (size_t)bound.reachableHeight * (size_t)bitmapWidth; i < pixels; i++) {
        if (bitmap[i] != 0x5555) mismatch("data bound: a pixel drawn below the rows the data can reach");
      }
    }
  }
#if defined(PIXITONE_JPEG_FUZZ_AVX2_COPY)
  // The AVX2 copy from the same record and position: the same in every respect.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) {
    JPEG_Decoder avx2Decoder = walkedDecoder;
    const uint8_t* avx2Position = scanPosition;
    std::vector<uint16_t> avx2Bitmap(pixels, 0x5555);
    int avx2Decoded =
        jpeg_avx2::JPEG_Decoder_ReadImage(&avx2Decoder, &avx2Position, avx2Bitmap.data(), bitmapWidth, bitmapHeight);
    if (avx2Decoded != decoded) mismatch("AVX2 copy: image result");
    if (avx2Decoder.refusal != decoder.refusal || avx2Decoder.refusalOffset != decoder.refusalOffset ||
        avx2Decoder.refusalValue != decoder.refusalValue) {
      mismatch("AVX2 copy: reason for refusing the image");
    }
    if (avx2Bitmap != bitmap) mismatch("AVX2 copy: pixels");
    if (avx2Position != position) mismatch("AVX2 copy: position after the image");
  }
#endif
  return 0;
}
