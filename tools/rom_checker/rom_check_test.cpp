#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "png_file.h"
#include "rom_check.h"
#include "rom_image.h"

namespace {

namespace check = pixitone::romcheck;
namespace pack = pixitone::rom;

std::vector<uint8_t> committedIcon() {
  std::ifstream in(PIXITONE_BANNER_ICON, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> goodRom() {
  pack::RomContents contents;
  contents.title = "PIXITONE";
  contents.gameCode = "PXTN";
  contents.arm9.bytes.assign(0x1234, 0xA9);
  contents.arm9.ramAddress = contents.arm9.entryAddress = 0x02000000;
  contents.arm7.bytes.assign(0x321, 0xA7);
  contents.arm7.ramAddress = contents.arm7.entryAddress = 0x02380000;
  contents.banner = pack::Banner{committedIcon(), "Pixitone\nTouch-screen instrument"};
  return pack::buildRom(contents);
}

std::vector<std::string> failed(const check::Report& report) {
  std::vector<std::string> out;
  for (const check::Check& c : report.checks) {
    if (!c.passed) out.push_back(c.what);
  }
  return out;
}

void put16(std::vector<uint8_t>& rom, size_t at, uint16_t v) {
  rom[at] = static_cast<uint8_t>(v);
  rom[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& rom, size_t at, uint32_t v) {
  put16(rom, at, static_cast<uint16_t>(v));
  put16(rom, at + 2, static_cast<uint16_t>(v >> 16));
}
uint32_t get32(const std::vector<uint8_t>& rom, size_t at) {
  return rom[at] | rom[at + 1] << 8 | rom[at + 2] << 16 | uint32_t{rom[at + 3]} << 24;
}
// After a spoiled field, so that only that field's check fails.
void fixHeaderCrc(std::vector<uint8_t>& rom) { put16(rom, 0x15E, check::crc16(std::span(rom).first(0x15E))); }

TEST(RomCheck, PackedImagePassesEveryCheck) {
  std::vector<uint8_t> rom = goodRom();
  check::Report report = check::checkRom(rom);
  EXPECT_EQ(failed(report), std::vector<std::string>{});
  EXPECT_GT(report.checks.size(), 30u);
  ASSERT_EQ(report.titles.size(), 6u);
  for (const std::string& title : report.titles) EXPECT_EQ(title, "Pixitone / Touch-screen instrument");
}

TEST(RomCheck, CrcMatchesPublishedCheckValue) {
  const std::string text = "123456789";  // CRC-16/MODBUS check value
  EXPECT_EQ(check::crc16(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())), 0x4B37);
}

// Icon pixels as the banner's tiles place them: the committed icon's first
// rows are transparent, its frame black, its field white.
TEST(RomCheck, RendersIconFromTiles) {
  std::vector<uint8_t> rom = goodRom();
  check::Report report = check::checkRom(rom);
  ASSERT_TRUE(report.icon.has_value());
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &report.icon->rgba[(y * 32 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(31, 3)[3], 0);
  EXPECT_EQ(pixel(0, 4), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(3, 6), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(31, 27), (std::vector<int>{0, 0, 0, 255}));

  // One field pixel made transparent (entry 0) in tile (3, 2), row 1,
  // byte 2, high nibble: found at (29, 17) and nowhere else in the field.
  uint32_t banner = get32(rom, 0x68);
  size_t byte = banner + 0x20 + (2 * 4 + 3) * 32 + 1 * 4 + 2;
  rom[byte] = static_cast<uint8_t>(rom[byte] & 0x0F);
  check::Report changed = check::checkRom(rom);
  ASSERT_TRUE(changed.icon.has_value());
  for (int y = 4; y < 28; y++) {
    for (int x = 0; x < 32; x++) {
      bool transparent = changed.icon->rgba[(y * 32 + x) * 4 + 3] == 0;
      EXPECT_EQ(transparent, x == 29 && y == 17) << x << "," << y;
    }
  }
}

struct SpoilCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;
  const char* failingCheck;  // part of the text of the check that must fail
};

TEST(RomCheck, FindsEachSpoiledField) {
  const SpoilCase cases[] = {
      {"header crc", [](auto& r) { r[0x15E] ^= 1; }, "header CRC"},
      {"banner crc", [](auto& r) { r[get32(r, 0x68) + 0x100] ^= 0x10; }, "banner CRC at +0x02"},
      {"no banner",
       [](auto& r) {
         put32(r, 0x68, 0);
         fixHeaderCrc(r);
       },
       "points to a banner"},
      {"banner past the end",
       [](auto& r) {
         put32(r, 0x68, static_cast<uint32_t>(r.size()) - 0x200);
         fixHeaderCrc(r);
       },
       "banner ("},
      {"banner below 0x8000",
       [](auto& r) {
         put32(r, 0x68, 0x7000);
         fixHeaderCrc(r);
       },
       "banner offset"},
      {"banner version", [](auto& r) { put16(r, get32(r, 0x68), 5); }, "banner version"},
      {"empty English title", [](auto& r) { put16(r, get32(r, 0x68) + 0x340, 0); }, "English title"},
      {"ARM9 past the file",
       [](auto& r) {
         put32(r, 0x2C, 0x100000);
         fixHeaderCrc(r);
       },
       "ARM9 program ("},
      {"ARM9 offset unaligned",
       [](auto& r) {
         put32(r, 0x20, 0x8800);
         fixHeaderCrc(r);
       },
       "ARM9 ROM offset"},
      {"ARM7 in the secure area",
       [](auto& r) {
         put32(r, 0x30, 0x7000);
         fixHeaderCrc(r);
       },
       "ARM7 ROM offset"},
      {"ARM7 RAM outside",
       [](auto& r) {
         put32(r, 0x38, 0x03000000);
         put32(r, 0x34, 0x03000000);
         fixHeaderCrc(r);
       },
       "ARM7 loads"},
      {"ARM9 entry outside",
       [](auto& r) {
         put32(r, 0x24, 0x02100000);
         fixHeaderCrc(r);
       },
       "ARM9 entry"},
      {"programs overlap in the file",
       [](auto& r) {
         put32(r, 0x30, 0x8000);
         fixHeaderCrc(r);
       },
       "do not overlap in the file"},
      {"programs overlap in RAM",
       [](auto& r) {
         put32(r, 0x38, 0x02001000);
         put32(r, 0x34, 0x02001000);
         fixHeaderCrc(r);
       },
       "do not overlap in RAM"},
      {"unit code",
       [](auto& r) {
         r[0x12] = 2;
         fixHeaderCrc(r);
       },
       "unit code"},
      {"capacity too large",
       [](auto& r) {
         r[0x14] = 3;
         fixHeaderCrc(r);
       },
       "smallest chip"},
      {"capacity too small",
       [](auto& r) {
         put32(r, 0x80, 0x30000);
         r.resize(0x30000);
         fixHeaderCrc(r);
       },
       "holds the used size"},
      {"used size past the file",
       [](auto& r) {
         put32(r, 0x80, static_cast<uint32_t>(r.size()) + 4);
         fixHeaderCrc(r);
       },
       "total used ROM size"},
      {"secure area crc",
       [](auto& r) {
         put16(r, 0x6C, 0);
         fixHeaderCrc(r);
       },
       "secure area CRC"},
      {"title lower case",
       [](auto& r) {
         r[1] = 'i';
         fixHeaderCrc(r);
       },
       "title is upper-case"},
      {"title after padding",
       [](auto& r) {
         r[11] = 'X';
         fixHeaderCrc(r);
       },
       "title is upper-case"},
      {"logo crc",
       [](auto& r) {
         put16(r, 0x15C, 0);
         fixHeaderCrc(r);
       },
       "logo CRC"},
      {"header size",
       [](auto& r) {
         put32(r, 0x84, 0x200);
         fixHeaderCrc(r);
       },
       "ROM header size"},
      {"bus setting",
       [](auto& r) {
         put32(r, 0x60, 0);
         fixHeaderCrc(r);
       },
       "normal commands"},
      {"file name table past the end",
       [](auto& r) {
         put32(r, 0x40, 0x100000);
         put32(r, 0x44, 8);
         fixHeaderCrc(r);
       },
       "file name table lies inside"},
  };
  for (const SpoilCase& c : cases) {
    std::vector<uint8_t> rom = goodRom();
    c.spoil(rom);
    std::vector<std::string> failures = failed(check::checkRom(rom));
    bool found = std::any_of(failures.begin(), failures.end(),
                             [&](const std::string& f) { return f.find(c.failingCheck) != std::string::npos; });
    EXPECT_TRUE(found) << c.name << ": " << failures.size() << " failures, none about '" << c.failingCheck << "'";
  }
}

// Cut short anywhere, or full of noise, an image gives failed checks, never
// a read outside it (the sanitizer build runs this too).
TEST(RomCheck, TruncatedAndRandomImagesFailCleanly) {
  std::vector<uint8_t> rom = goodRom();
  for (size_t length : {size_t{0}, size_t{1}, size_t{0x15E}, size_t{0x1FF}, size_t{0x200}, size_t{0x7FFF},
                        size_t{0x8000}, size_t{0x9000}, rom.size() - 0x840, size_t{get32(rom, 0x80)} - 1}) {
    std::vector<uint8_t> cut(rom.begin(), rom.begin() + static_cast<long>(length));
    EXPECT_GT(check::checkRom(cut).failures(), 0u) << length;
  }
  std::mt19937 random(16);
  for (int round = 0; round < 200; round++) {
    std::vector<uint8_t> noise(0x200 + random() % 0x3000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    // Offsets near the end of the noise, to reach the banner paths.
    put32(noise, 0x68, static_cast<uint32_t>(random() % (noise.size() + 64)));
    put16(noise, 0x15E, check::crc16(std::span(noise).first(0x15E)));
    EXPECT_GT(check::checkRom(noise).failures(), 0u);
  }
}

TEST(PngFile, WritesSignatureSizeAndChunks) {
  std::vector<uint8_t> rgba(2 * 3 * 4, 0x80);
  std::vector<uint8_t> png = check::encodePng(2, 3, rgba);
  ASSERT_GE(png.size(), 8u + 25 + 12);
  EXPECT_TRUE(std::equal(png.begin(), png.begin() + 8,
                         std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}.begin()));
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(get32({png[19], png[18], png[17], png[16]}, 0), 2u);  // width, big-endian
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
}

}  // namespace
