// Synthetic source pictures for the conformance corpus, written as binary PPM
// files into the folder given as the only argument: smooth gradients, colour bars,
// one-pixel checkerboards and hard black-and-white edges (the worst case for the
// half-scale samples of our transform, which wrap around instead of saturating),
// seeded noise, and odd sizes.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using Painter = std::function<void(int x, int y, uint8_t rgb[3])>;

bool write(const std::string& folder, const std::string& name, int width, int height, const Painter& paint) {
  std::string path = folder + "/" + name + ".ppm";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint8_t rgb[3];
      paint(x, y, rgb);
      std::fwrite(rgb, 1, 3, file);
    }
  }
  return std::fclose(file) == 0;
}

uint32_t hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  bool ok = true;
  ok &= write(folder, "gradient", 320, 240, [](int x, int y, uint8_t* p) {
    p[0] = (uint8_t)(x * 255 / 319);
    p[1] = (uint8_t)(y * 255 / 239);
    p[2] = (uint8_t)((x + y) * 255 / 558);
  });
  ok &= write(folder, "bars", 256, 192, [](int x, int y, uint8_t* p) {
    static const uint8_t colours[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    const uint8_t* c = colours[(x / 32 + (y / 96) * 3) % 8];
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
  });
  ok &= write(folder, "checker", 128, 128, [](int x, int y, uint8_t* p) {
    uint8_t v = ((x + y) & 1) ? 255 : 0;
    p[0] = p[1] = p[2] = v;
  });
  ok &= write(folder, "edges", 200, 150, [](int x, int y, uint8_t* p) {
    bool black = ((x / 3) % 5 == 0) || ((y / 2) % 7 == 0) || ((x - 100) * (x - 100) + (y - 75) * (y - 75) < 900);
    uint8_t v = black ? 0 : 255;
    p[0] = v;
    p[1] = black ? 0 : (x < 100 ? 255 : 0);
    p[2] = v;
  });
  ok &= write(folder, "noise", 160, 120, [](int x, int y, uint8_t* p) {
    uint32_t h = hash((uint32_t)(y * 160 + x) + 1);
    p[0] = (uint8_t)h;
    p[1] = (uint8_t)(h >> 8);
    p[2] = (uint8_t)(h >> 16);
  });
  // Odd sizes: partial MCUs on the right and the bottom edges.
  const int sizes[][2] = {{1, 1}, {7, 5}, {17, 9}, {33, 17}, {101, 77}, {257, 193}};
  for (auto& size : sizes) {
    int w = size[0], h = size[1];
    ok &= write(folder, "odd_" + std::to_string(w) + "x" + std::to_string(h), w, h, [w, h](int x, int y, uint8_t* p) {
      p[0] = (uint8_t)(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = (uint8_t)(hash((uint32_t)(x * 7 + y * 13)) & 0x3F) + (uint8_t)(y * 190 / (h > 1 ? h - 1 : 1));
      p[2] = (uint8_t)(((x / 4 + y / 4) & 1) ? 220 : 30);
    });
  }
  if (!ok) {
    std::fprintf(stderr, "corpus_patterns: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
