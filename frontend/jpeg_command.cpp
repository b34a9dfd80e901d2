#include "jpeg_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <vector>

#include "colour.h"
#include "jpeg_decoder.h"
#include "png_writer.h"

namespace {

// Larger frames are refused rather than risking allocations of many gigabytes
// (65535 x 65535 is legal in a frame header).
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

bool readFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = std::strerror(errno);
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) {
    *error = "read error";
    return false;
  }
  if (bytes->size() > 0xFFFFFFFFu) {
    *error = "file larger than 4 GiB";
    return false;
  }
  return true;
}

int fail(const std::string& input, const std::string& why) {
  std::cerr << "pixitone jpeg: " << input << ": " << why << "\n";
  return 2;
}

}  // namespace

int runJpegCommand(const std::string& input, const std::string& output) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readFile(input, &bytes, &error)) return fail(input, "cannot read the file: " + error);

  const uint8_t* data = bytes.data();
  unsigned length = (unsigned)bytes.size();
  if (!JPEG_Match(data, (int)(length < 2 ? length : 2)) || length < 2) {
    return fail(input, "not a JPEG file (it does not begin with the SOI marker FF D8)");
  }
  JPEG_Decoder decoder;
  const uint8_t* position = data;
  if (!JPEG_Decoder_ReadHeaders(&decoder, &position, data + length)) {
    return fail(input, "cannot be decoded: the headers are damaged or incomplete");
  }
  const JPEG_FrameHeader& frame = decoder.frame;
  if (frame.componentCount == 0) {
    return fail(input, "cannot be decoded: no baseline frame header (SOF0); progressive "
                       "and other JPEG kinds are not supported");
  }
  int width = frame.width, height = frame.height;
  if (width == 0 || height == 0) return fail(input, "cannot be decoded: the picture has no pixels");
  if ((uint64_t)width * (uint64_t)height > kMaxPixels) {
    return fail(input, "cannot be decoded: " + std::to_string(width) + "x" +
                           std::to_string(height) + " is too large");
  }

  // The decoder draws whole MCUs only: decode into a bitmap rounded up to the MCU
  // grid, then keep the picture's own area.
  int horzMax = 1, vertMax = 1;
  if (frame.componentCount > 1) {
    for (int i = 0; i < frame.componentCount; i++) {
      horzMax = std::max(horzMax, (int)frame.componentList[i].horzFactor);
      vertMax = std::max(vertMax, (int)frame.componentList[i].vertFactor);
    }
  }
  int mcuWidth = 8 * horzMax, mcuHeight = 8 * vertMax;
  int bitmapWidth = (width + mcuWidth - 1) / mcuWidth * mcuWidth;
  int bitmapHeight = (height + mcuHeight - 1) / mcuHeight * mcuHeight;

  std::vector<uint16_t> bitmap;
  std::vector<uint8_t> rgb;
  try {
    bitmap.assign((size_t)bitmapWidth * bitmapHeight, 0x8000);
    rgb.resize((size_t)width * height * 3);
  } catch (const std::bad_alloc&) {
    return fail(input, "cannot be decoded: not enough memory for a " + std::to_string(width) +
                           "x" + std::to_string(height) + " picture");
  }
  if (!JPEG_DecompressImage(data, length, bitmap.data(), bitmapWidth, bitmapHeight)) {
    return fail(input, "cannot be decoded: not a baseline JPEG that Pixitone's decoder "
                       "supports, or its data is damaged");
  }

  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint16_t pixel = bitmap[(size_t)y * bitmapWidth + x];
      uint8_t* out = &rgb[((size_t)y * width + x) * 3];
      pixitone::host::toRgb888(pixel, out);
    }
  }
  if (!writePng(output, width, height, rgb.data(), &error)) {
    std::cerr << "pixitone jpeg: " << output << ": cannot write the PNG: " << error << "\n";
    return 1;
  }
  return 0;
}
