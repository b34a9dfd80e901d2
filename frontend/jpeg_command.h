// `pixitone jpeg [--partial] [--max-pixels N] IN.jpg OUT.png`: decodes IN with
// Pixitone's own JPEG decoder (arm9/source/jpeg_decoder) and writes the picture as
// a PNG, each 5-bit channel expanded to 8 bits as (v << 3) | (v >> 2). "-" names
// standard input for IN and standard output for OUT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JpegCommandOptions {
  std::string input, output;
  // Write what was decoded of a picture whose data is damaged or cut short (the
  // exit status stays 2).
  bool partial = false;
  // Pictures with more pixels are refused before anything is allocated (at most
  // kJpegCommandMaxPixelsCeiling).
  uint64_t maxPixels = uint64_t(1) << 26;
};

// --max-pixels may not go above this: a picture takes about 8 bytes a pixel
// while it is converted and encoded (the 15-bit bitmap, its RGB copy and the
// PNG's buffer), so about 1 GB here.
constexpr uint64_t kJpegCommandMaxPixelsCeiling = uint64_t(1) << 27;

// Inputs larger than this are refused (a JPEG of 65535 x 65535 pixels at its
// densest is far smaller).
constexpr uint64_t kJpegCommandMaxInputBytes = uint64_t(256) << 20;

// The arguments after `jpeg`, parsed here; the usage line for the help text.
int runJpegCommand(const std::vector<std::string>& arguments);
std::string jpegCommandUsage();

// Returns the process exit status: 0 when OUT was written; 2 for bad input (an
// unreadable, oversized or undecodable IN, an unwritable OUT, IN and OUT the same
// file, wrong arguments), with a message on stderr naming the file and the reason.
int runJpegCommand(const JpegCommandOptions& options);
