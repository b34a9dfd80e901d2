/*
 * Encodes an RGB image to PNG entirely in memory, then hands the finished bytes to the output file
 * code in one call. Encoding comes first, so an image that can't be encoded never touches the
 * path.
 */
#include "png_writer.h"

#include <png.h>

#include <cstring>

#include "output_file.h"

bool encodePng(int width, int height, const uint8_t* rgb888, std::vector<uint8_t>& png, std::string* error) {
  if (width <= 0 || height <= 0 || rgb888 == nullptr) {
    if (error) *error = "an image needs at least one pixel";
    return false;
  }
  // libpng's simplified API reports errors in the image record, without
  // longjmp; writing to memory keeps it away from the file system.
  png_image image;
  // libpng needs the record cleared before its version is set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = (png_uint_32)width;
  image.height = (png_uint_32)height;
  image.format = PNG_FORMAT_RGB;
  // An upper bound for the encoded size. The write call replaces size with the bytes it used, and
  // the second resize trims the vector to them.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  png.resize(size);
  if (png_image_write_to_memory(&image, png.data(), &size, 0, rgb888, width * 3, nullptr)) {
    png.resize(size);
    return true;
  }
  if (error) *error = image.message[0] ? image.message : "libpng could not encode the image";
  png_image_free(&image);
  return false;
}

bool writePng(const std::string& path, int width, int height, const uint8_t* rgb888, std::string* error) {
  std::vector<uint8_t> png;
  if (!encodePng(width, height, rgb888, png, error)) return false;
  try {
    // RunError becomes a false result with its message; exceptions not derived from it pass
    // through to the caller.
    pixitone::writeOutputFile(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  } catch (const pixitone::RunError& failure) {
    if (error) *error = failure.what();
    return false;
  }
  return true;
}
