#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "elf_image.h"
#include "rom_image.h"

namespace {

using namespace pixitone::rom;

std::vector<uint8_t> bytesOf(const char* text) { return {text, text + std::strlen(text)}; }

// The published check value of this CRC (CRC-16/MODBUS) and single bytes.
struct CrcCase {
  std::vector<uint8_t> input;
  uint16_t expected;
};

TEST(Crc16, KnownValues) {
  const CrcCase cases[] = {
      {bytesOf("123456789"), 0x4B37},
      {{}, 0xFFFF},
      {{0x00}, 0x40BF},
      {{0xFF}, 0x00FF},
  };
  for (const CrcCase& c : cases) {
    EXPECT_EQ(crc16(c.input), c.expected);
  }
}

// A straightforward reference: MSB-first CRC with polynomial 0x8005 over
// bit-reversed bytes, result reversed — the same CRC computed the other way.
uint16_t referenceCrc(const std::vector<uint8_t>& data) {
  auto reverse8 = [](uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) r = static_cast<uint8_t>(r | (((v >> i) & 1) << (7 - i)));
    return r;
  };
  uint16_t crc = 0xFFFF;
  for (uint8_t b : data) {
    crc ^= static_cast<uint16_t>(reverse8(b) << 8);
    for (int i = 0; i < 8; i++) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005) : crc << 1;
  }
  uint16_t out = 0;
  for (int i = 0; i < 16; i++) out = static_cast<uint16_t>(out | (((crc >> i) & 1) << (15 - i)));
  return out;
}

TEST(Crc16, MatchesReferenceOnEveryByteAndPairs) {
  for (int a = 0; a < 256; a++) {
    std::vector<uint8_t> one{static_cast<uint8_t>(a)};
    ASSERT_EQ(crc16(one), referenceCrc(one)) << a;
    std::vector<uint8_t> two{static_cast<uint8_t>(a), static_cast<uint8_t>(255 - a)};
    ASSERT_EQ(crc16(two), referenceCrc(two)) << a;
  }
}

RomContents sampleContents() {
  RomContents contents;
  contents.title = "PIXITONE";
  contents.gameCode = "PXTN";
  contents.arm9.bytes.assign(0x1234, 0xA9);
  contents.arm9.ramAddress = 0x02000000;
  contents.arm9.entryAddress = 0x02000000;
  contents.arm7.bytes.assign(0x321, 0xA7);
  contents.arm7.ramAddress = 0x02380000;
  contents.arm7.entryAddress = 0x02380000;
  return contents;
}

struct FieldCase {
  const char* name;
  size_t offset;
  unsigned width;
  uint32_t expected;
};

TEST(RomHeader, Layout) {
  std::vector<uint8_t> rom = buildRom(sampleContents());
  const FieldCase fields[] = {
      {"arm9 rom offset", 0x20, 4, 0x8000},
      {"arm9 entry", 0x24, 4, 0x02000000},
      {"arm9 ram", 0x28, 4, 0x02000000},
      {"arm9 size", 0x2C, 4, 0x1234},
      {"arm7 rom offset", 0x30, 4, 0xA000},
      {"arm7 entry", 0x34, 4, 0x02380000},
      {"arm7 ram", 0x38, 4, 0x02380000},
      {"arm7 size", 0x3C, 4, 0x321},
      {"capacity", 0x14, 1, 0},
      {"used size", 0x80, 4, 0xA321},
      {"header size", 0x84, 4, 0x4000},
      {"logo crc", 0x15C, 2, 0xCF56},
      {"fnt offset", 0x40, 4, 0},
      {"icon offset", 0x68, 4, 0},
      {"normal command", 0x60, 4, 0x00586000},
      {"key1 command", 0x64, 4, 0x001808F8},
      {"unit code", 0x12, 1, 0},
      {"secure area crc (empty range)", 0x6C, 2, 0xFFFF},
      {"secure area delay", 0x6E, 2, 0x051E},
  };
  for (const FieldCase& f : fields) {
    uint32_t value = f.width == 4   ? readLittle32(rom, f.offset)
                     : f.width == 2 ? readLittle16(rom, f.offset)
                                    : rom[f.offset];
    EXPECT_EQ(value, f.expected) << f.name;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rom[0]), 12), std::string("PIXITONE\0\0\0\0", 12));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rom[0x0C]), 4), "PXTN");
  EXPECT_EQ(rom.size() % 0x200, 0u);
  EXPECT_EQ(rom[0x8000], 0xA9);
  EXPECT_EQ(rom[0x8000 + 0x1233], 0xA9);
  EXPECT_EQ(rom[0x8000 + 0x1234], 0x00);
  EXPECT_EQ(rom[0xA000], 0xA7);
  EXPECT_EQ(rom[0xA320], 0xA7);
  EXPECT_EQ(readLittle16(rom, 0x15E), crc16(std::span(rom).first(0x15E)));
  EXPECT_EQ(readLittle16(rom, 0x15E), referenceCrc({rom.begin(), rom.begin() + 0x15E}));
}

TEST(RomHeader, CapacityCoversImage) {
  RomContents contents = sampleContents();
  contents.arm9.bytes.assign(0x40000, 1);  // image past 256 KiB -> 512 KiB chip
  std::vector<uint8_t> rom = buildRom(contents);
  EXPECT_EQ(rom[0x14], 2);
  EXPECT_GE(uint64_t{0x20000} << rom[0x14], readLittle32(rom, 0x80));
}

struct BadContentsCase {
  const char* name;
  void (*spoil)(RomContents&);
};

TEST(RomHeader, RejectsBadInput) {
  const BadContentsCase cases[] = {
      {"title too long", [](RomContents& s) { s.title = "PIXITONEPIXIT"; }},
      {"title lower case", [](RomContents& s) { s.title = "pixitone"; }},
      {"empty title", [](RomContents& s) { s.title = ""; }},
      {"game code length", [](RomContents& s) { s.gameCode = "PXT"; }},
      {"arm9 below main RAM", [](RomContents& s) { s.arm9.ramAddress = s.arm9.entryAddress = 0x01FF0000; }},
      {"arm9 in arm7 work RAM", [](RomContents& s) { s.arm9.ramAddress = s.arm9.entryAddress = 0x037F8000; }},
      {"arm7 past loader range", [](RomContents& s) { s.arm7.ramAddress = s.arm7.entryAddress = 0x023BFD00; }},
      {"entry outside program", [](RomContents& s) { s.arm9.entryAddress = 0x02100000; }},
      {"overlap", [](RomContents& s) { s.arm7.ramAddress = s.arm7.entryAddress = 0x02001000; }},
      {"empty arm7", [](RomContents& s) { s.arm7.bytes.clear(); }},
      {"unaligned", [](RomContents& s) { s.arm9.ramAddress = s.arm9.entryAddress = 0x02000002; }},
  };
  for (const BadContentsCase& c : cases) {
    RomContents contents = sampleContents();
    c.spoil(contents);
    EXPECT_THROW(buildRom(contents), RomError) << c.name;
  }
  RomContents workRam = sampleContents();
  workRam.arm7.ramAddress = workRam.arm7.entryAddress = 0x037F8000;
  EXPECT_NO_THROW(buildRom(workRam));
}

Banner sampleBanner() {
  Banner banner;
  for (size_t i = 0; i < kBannerIconBytes; i++) banner.icon.push_back(static_cast<uint8_t>(i * 7 + 1));
  banner.title = "Pixitone\nA touch instrument";
  return banner;
}

TEST(RomBanner, LayoutAndCrcs) {
  RomContents contents = sampleContents();
  contents.banner = sampleBanner();
  std::vector<uint8_t> rom = buildRom(contents);
  // ARM7 ends at 0xA321: the banner follows at the next 0x200 boundary.
  const uint32_t banner = 0xA400;
  const FieldCase fields[] = {
      {"banner offset", 0x68, 4, banner},
      {"used size", 0x80, 4, banner + 0x840},
      {"banner version", banner + 0, 2, 1},
      {"banner crc", banner + 2, 2, referenceCrc({rom.begin() + banner + 0x20, rom.begin() + banner + 0x840})},
      {"header crc", 0x15E, 2, referenceCrc({rom.begin(), rom.begin() + 0x15E})},
  };
  for (const FieldCase& f : fields) {
    uint32_t value = f.width == 4 ? readLittle32(rom, f.offset) : readLittle16(rom, f.offset);
    EXPECT_EQ(value, f.expected) << f.name;
  }
  ASSERT_GE(rom.size(), banner + 0x840);
  EXPECT_TRUE(std::equal(contents.banner->icon.begin(), contents.banner->icon.end(), rom.begin() + banner + 0x20));
  const std::string& title = contents.banner->title;
  for (int slot = 0; slot < 6; slot++) {
    size_t base = banner + 0x240 + slot * 0x100;
    for (size_t i = 0; i < 128; i++) {
      uint16_t expected = i < title.size() ? static_cast<uint8_t>(title[i]) : 0;
      ASSERT_EQ(readLittle16(rom, base + 2 * i), expected) << "slot " << slot << " unit " << i;
    }
  }
  // Nothing between the header's used area and the programs changed.
  RomContents plain = sampleContents();
  std::vector<uint8_t> without = buildRom(plain);
  EXPECT_TRUE(std::equal(without.begin() + 0x8000, without.begin() + 0xA321, rom.begin() + 0x8000));
}

TEST(RomBanner, RejectsBadBanners) {
  const BadContentsCase cases[] = {
      {"icon too short", [](RomContents& s) { s.banner->icon.pop_back(); }},
      {"icon too long", [](RomContents& s) { s.banner->icon.push_back(0); }},
      {"empty title", [](RomContents& s) { s.banner->title = ""; }},
      {"128 characters", [](RomContents& s) { s.banner->title = std::string(128, 'a'); }},
      {"four lines", [](RomContents& s) { s.banner->title = "a\nb\nc\nd"; }},
      {"not ASCII", [](RomContents& s) { s.banner->title = "Pixit\xC3\xB6ne"; }},
      {"control character", [](RomContents& s) { s.banner->title = "Pixi\ttone"; }},
  };
  for (const BadContentsCase& c : cases) {
    RomContents contents = sampleContents();
    contents.banner = sampleBanner();
    c.spoil(contents);
    EXPECT_THROW(buildRom(contents), RomError) << c.name;
  }
  RomContents longest = sampleContents();
  longest.banner = sampleBanner();
  longest.banner->title = std::string(125, 'a') + "\nb";
  EXPECT_NO_THROW(buildRom(longest));
}

// A minimal ELF: header, two program headers, two segments.
std::vector<uint8_t> makeElf(uint16_t machine, uint32_t entry) {
  std::vector<uint8_t> f(0x100, 0);
  auto put32 = [&](size_t o, uint32_t v) {
    for (int i = 0; i < 4; i++) f[o + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](size_t o, uint16_t v) {
    f[o] = static_cast<uint8_t>(v);
    f[o + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(f.data(),
              "\x7F"
              "ELF",
              4);
  f[4] = 1;
  f[5] = 1;
  put16(18, machine);
  put32(24, entry);
  put32(28, 52);
  put16(42, 32);
  put16(44, 3);
  // PT_LOAD 8 bytes at 0x02000000, PT_LOAD 4 bytes at 0x02000010, one .bss-only.
  auto load = [&](int index, uint32_t offset, uint32_t address, uint32_t fileSize) {
    size_t at = 52 + 32 * static_cast<size_t>(index);  // 32-byte program headers behind the ELF header
    put32(at + 0, 1);                                  // PT_LOAD
    put32(at + 4, offset);
    put32(at + 12, address);
    put32(at + 16, fileSize);
  };
  load(0, 0xC0, 0x02000000, 8);
  load(1, 0xC8, 0x02000010, 4);
  load(2, 0, 0x02000100, 0);
  for (int i = 0; i < 12; i++) f[0xC0 + i] = static_cast<uint8_t>(i + 1);
  return f;
}

TEST(ElfImage, JoinsSegmentsWithZeroGap) {
  Program p = loadElfProgram(makeElf(40, 0x02000004));
  EXPECT_EQ(p.ramAddress, 0x02000000u);
  EXPECT_EQ(p.entryAddress, 0x02000004u);
  std::vector<uint8_t> expected{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 9, 10, 11, 12};
  EXPECT_EQ(p.bytes, expected);
}

TEST(ElfImage, RejectsBadFiles) {
  EXPECT_THROW(loadElfProgram(makeElf(62, 0)), RomError);  // x86-64
  std::vector<uint8_t> truncated = makeElf(40, 0);
  truncated.resize(100);
  EXPECT_THROW(loadElfProgram(truncated), RomError);
  EXPECT_THROW(loadElfProgram(bytesOf("not an elf file at all, just some text here........")), RomError);
  std::vector<uint8_t> big = makeElf(40, 0);
  big[5] = 2;  // big-endian
  EXPECT_THROW(loadElfProgram(big), RomError);
}

}  // namespace
