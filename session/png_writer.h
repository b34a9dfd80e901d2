// PNG output for screenshots and the `pixitone jpeg` tool. The image is
// encoded in memory and then written as one output file (see output_file.h),
// so a failed write leaves the path as it was, and never removes it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Encodes an 8-bit RGB image (rows top to bottom, 3 bytes a pixel, no
// padding). On failure returns false and, if error is not null, says why.
bool encodePng(int width, int height, const uint8_t* rgb888, std::vector<uint8_t>& png, std::string* error);

// Encodes the image and writes it to path. On failure returns false and, if
// error is not null, describes the cause, naming the path.
bool writePng(const std::string& path, int width, int height, const uint8_t* rgb888, std::string* error);
