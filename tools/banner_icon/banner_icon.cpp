// Draws the banner icon (banner_icon_drawing.h) and writes it in the
// cartridge banner's icon format, and as a picture to look at. The committed
// banner_icon.bin and banner_icon.png are made from it, from the repository's
// root, with
//
//   tools/banner_icon/make_banner_icon.sh
//
// banner_icon.bin: 512 bytes of bitmap, then 32 bytes of palette, as the
// banner holds them at its offsets 0x20 and 0x220 (iconFileBytes).
// The picture is a PAM (RGBA, entry 0 fully transparent) for ImageMagick.
#include <cstdio>
#include <vector>

#include "banner_icon_drawing.h"

namespace {

bool writePam(const char* path) {
  using namespace banner_icon;
  FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", kSize, kSize);
  for (int y = 0; y < kSize; y++) {
    for (int x = 0; x < kSize; x++) {
      int index = pixelIndex(x, y);
      uint16_t colour = paletteColour(index);
      auto expand = [](int five) { return static_cast<unsigned char>((five << 3) | (five >> 2)); };
      unsigned char rgba[4] = {expand(colour & 31), expand((colour >> 5) & 31), expand((colour >> 10) & 31),
                               static_cast<unsigned char>(index == 0 ? 0 : 255)};
      std::fwrite(rgba, 1, 4, out);
    }
  }
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: banner_icon ICON.bin PICTURE.pam\n");
    return 2;
  }
  std::vector<unsigned char> bytes = banner_icon::iconFileBytes();
  FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "banner_icon: cannot write %s\n", argv[1]);
    return 2;
  }
  if (!writePam(argv[2])) {
    std::fprintf(stderr, "banner_icon: cannot write %s\n", argv[2]);
    return 2;
  }
  return 0;
}
