// Writes the application icon at one size, as a PNG, or as SVG:
//
//   app_icon SIZE OUT.png     (SIZE 1 to 1024; below 32, a divisor of 32)
//   app_icon --svg OUT.svg
//
// The build makes the desktop icons with it (16 to 256 pixels and the SVG);
// the same command makes larger ones, such as 192 and 512, for a web page.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app_icon_art.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "app_icon: %s\n", message.c_str());
  return 2;
}

bool writePng(const char* path, int size, std::string& error) {
  std::vector<uint8_t> pixels = app_icon::iconRgba(size);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path, 0, pixels.data(), 0, nullptr)) {
    error = std::string("cannot write ") + path + ": " + image.message;
    return false;
  }
  return true;
}

bool writeText(const char* path, const std::string& text, std::string& error) {
  FILE* out = std::fopen(path, "wb");
  bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out && std::fclose(out) != 0) written = false;
  if (!written) error = std::string("cannot write ") + path + ": " + std::strerror(errno);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "usage: app_icon SIZE OUT.png | app_icon --svg OUT.svg";
  if (argc != 3) return fail(usage);
  std::string first = argv[1], error;
  if (first == "--svg") return writeText(argv[2], app_icon::iconSvg(), error) ? 0 : fail(error);
  int size = 0;
  bool digits = !first.empty() && first.size() <= 4 && first.find_first_not_of("0123456789") == std::string::npos;
  if (digits) size = std::stoi(first);
  if (!digits || !app_icon::supportedSize(size)) {
    return fail("size \"" + first + "\" cannot be made: 1 to 1024 pixels, and below 32 a divisor of 32\n" + usage);
  }
  return writePng(argv[2], size, error) ? 0 : fail(error);
}
