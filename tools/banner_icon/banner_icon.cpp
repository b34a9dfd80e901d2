// Draws the banner icon (banner_icon_drawing.h) and writes it in the
// cartridge banner's icon format, and as a picture to look at. The committed
// banner_icon.bin and banner_icon.png are made from it, from the repository's
// root, with
//
//   tools/banner_icon/make_banner_icon.sh
//
// banner_icon.bin: 512 bytes of bitmap, then 32 bytes of palette, as the
// banner holds them at its offsets 0x20 and 0x220. The bitmap is 4 x 4 tiles
// of 8 x 8 pixels, tiles row by row, each tile's rows top to bottom, two
// pixels a byte with the left one in the low nibble. The palette is 16
// little-endian BGR555 colours; entry 0 is transparent.
// The picture is a PAM (RGBA, entry 0 fully transparent) for ImageMagick.
#include <cstdio>
#include <vector>

#include "banner_icon_drawing.h"

namespace {

std::vector<unsigned char> iconBytes() {
  using namespace banner_icon;
  std::vector<unsigned char> bytes;
  for (int tileY = 0; tileY < kSize / 8; tileY++) {
    for (int tileX = 0; tileX < kSize / 8; tileX++) {
      for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8; column += 2) {
          int x = tileX * 8 + column, y = tileY * 8 + row;
          bytes.push_back(static_cast<unsigned char>(pixelIndex(x, y) | (pixelIndex(x + 1, y) << 4)));
        }
      }
    }
  }
  for (int i = 0; i < 16; i++) {
    uint16_t colour = paletteColour(i);
    bytes.push_back(static_cast<unsigned char>(colour));
    bytes.push_back(static_cast<unsigned char>(colour >> 8));
  }
  return bytes;
}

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
  std::vector<unsigned char> bytes = iconBytes();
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
