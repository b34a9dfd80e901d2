#include "rom_image.h"

#include <algorithm>
#include <cstring>

namespace pixitone::rom {

namespace {

void writeLittle32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void writeLittle16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t alignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

bool isHeaderText(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_';
  });
}

// Where the loader may put each processor's program.
struct LoadRange {
  uint32_t begin;
  uint32_t end;  // one past the last byte
};

constexpr LoadRange kMainRamLoad{0x02000000, 0x023BFE00};
constexpr LoadRange kArm7WorkRamLoad{0x037F8000, 0x03807E00};

bool fits(const Program& program, const LoadRange& range) {
  uint64_t end = uint64_t{program.ramAddress} + program.bytes.size();
  return program.ramAddress >= range.begin && end <= range.end;
}

void checkProgram(const Program& program, const char* name, bool arm7) {
  if (program.bytes.empty()) throw RomError(std::string(name) + " program is empty");
  if (program.ramAddress % 4 != 0) throw RomError(std::string(name) + " RAM address is not word-aligned");
  bool placed = fits(program, kMainRamLoad) || (arm7 && fits(program, kArm7WorkRamLoad));
  if (!placed) {
    throw RomError(std::string(name) + " program does not fit the loader's range " +
                   (arm7 ? "(0x02000000-0x023BFE00 or 0x037F8000-0x03807E00)" : "(0x02000000-0x023BFE00)"));
  }
  uint64_t end = uint64_t{program.ramAddress} + program.bytes.size();
  if (program.entryAddress < program.ramAddress || program.entryAddress >= end) {
    throw RomError(std::string(name) + " entry address lies outside its program");
  }
}

void checkBannerTitle(const std::string& title) {
  if (title.empty() || title.size() > kBannerTitleBytes / 2 - 1) {
    throw RomError("banner title must be 1 to 127 characters");
  }
  if (std::count(title.begin(), title.end(), '\n') > 2) throw RomError("banner title has more than three lines");
  for (char c : title) {
    if (c != '\n' && (c < 0x20 || c > 0x7E)) throw RomError("banner title must be printable ASCII and line breaks");
  }
}

}  // namespace

std::vector<uint8_t> buildBanner(const Banner& banner) {
  if (banner.icon.size() != kBannerIconBytes) {
    throw RomError("banner icon must be " + std::to_string(kBannerIconBytes) + " bytes (bitmap and palette)");
  }
  checkBannerTitle(banner.title);
  std::vector<uint8_t> bytes(kBannerBytes, 0);
  writeLittle16(bytes, 0, kBannerVersion);
  std::memcpy(&bytes[kBannerIconOffset], banner.icon.data(), kBannerIconBytes);
  for (int slot = 0; slot < kBannerTitleCount; slot++) {
    size_t base = kBannerTitleOffset + slot * kBannerTitleBytes;
    for (size_t i = 0; i < banner.title.size(); i++) {
      writeLittle16(bytes, base + 2 * i, static_cast<uint8_t>(banner.title[i]));
    }
  }
  writeLittle16(bytes, kBannerCrcOffset, crc16(std::span(bytes).subspan(kBannerIconOffset)));
  return bytes;
}

uint16_t crc16(std::span<const uint8_t> bytes, uint16_t initial) {
  uint16_t crc = initial;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; bit++) {
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

uint32_t readLittle32(std::span<const uint8_t> bytes, size_t offset) {
  if (offset + 4 > bytes.size()) throw RomError("read past the end of the image");
  return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (uint32_t{bytes[offset + 3]} << 24);
}

uint16_t readLittle16(std::span<const uint8_t> bytes, size_t offset) {
  if (offset + 2 > bytes.size()) throw RomError("read past the end of the image");
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::vector<uint8_t> buildRom(const RomContents& contents) {
  if (contents.title.empty() || contents.title.size() > 12 || !isHeaderText(contents.title)) {
    throw RomError("title must be 1 to 12 upper-case letters, digits, spaces, '-' or '_'");
  }
  if (contents.gameCode.size() != 4 || !isHeaderText(contents.gameCode)) {
    throw RomError("game code must be exactly 4 upper-case letters or digits");
  }
  if (contents.makerCode.size() != 2 || !isHeaderText(contents.makerCode)) {
    throw RomError("maker code must be exactly 2 upper-case letters or digits");
  }
  checkProgram(contents.arm9, "ARM9", false);
  checkProgram(contents.arm7, "ARM7", true);
  uint64_t arm9End = uint64_t{contents.arm9.ramAddress} + contents.arm9.bytes.size();
  uint64_t arm7End = uint64_t{contents.arm7.ramAddress} + contents.arm7.bytes.size();
  if (contents.arm9.ramAddress < arm7End && contents.arm7.ramAddress < arm9End) {
    throw RomError("ARM9 and ARM7 programs overlap in RAM");
  }

  const uint32_t arm9Rom = kFirstProgramOffset;
  const uint32_t arm9Size = static_cast<uint32_t>(contents.arm9.bytes.size());
  const uint32_t arm7Rom = alignUp(arm9Rom + arm9Size, kProgramAlignment);
  const uint32_t arm7Size = static_cast<uint32_t>(contents.arm7.bytes.size());
  std::vector<uint8_t> banner;
  if (contents.banner) banner = buildBanner(*contents.banner);
  const uint32_t bannerRom = banner.empty() ? 0 : alignUp(arm7Rom + arm7Size, kBannerAlignment);
  const uint32_t usedSize = banner.empty() ? arm7Rom + arm7Size : bannerRom + static_cast<uint32_t>(banner.size());

  int capacity = 0;
  while ((uint64_t{0x20000} << capacity) < usedSize) capacity++;

  std::vector<uint8_t> rom(alignUp(usedSize, 0x200), 0);
  std::memcpy(&rom[kTitleOffset], contents.title.data(), contents.title.size());
  std::memcpy(&rom[kGameCodeOffset], contents.gameCode.data(), 4);
  std::memcpy(&rom[kMakerCodeOffset], contents.makerCode.data(), 2);
  rom[kUnitCodeOffset] = 0x00;
  rom[kCapacityOffset] = static_cast<uint8_t>(capacity);

  writeLittle32(rom, kArm9Offset + 0, arm9Rom);
  writeLittle32(rom, kArm9Offset + 4, contents.arm9.entryAddress);
  writeLittle32(rom, kArm9Offset + 8, contents.arm9.ramAddress);
  writeLittle32(rom, kArm9Offset + 12, arm9Size);
  writeLittle32(rom, kArm7Offset + 0, arm7Rom);
  writeLittle32(rom, kArm7Offset + 4, contents.arm7.entryAddress);
  writeLittle32(rom, kArm7Offset + 8, contents.arm7.ramAddress);
  writeLittle32(rom, kArm7Offset + 12, arm7Size);

  // The cartridge bus timings that ordinary cartridges use.
  writeLittle32(rom, kNormalCommandOffset, 0x00586000);
  writeLittle32(rom, kKey1CommandOffset, 0x001808F8);
  writeLittle32(rom, kBannerOffsetOffset, bannerRom);
  writeLittle16(rom, kSecureDelayOffset, 0x051E);  // 10 ms
  writeLittle32(rom, kUsedSizeOffset, usedSize);
  writeLittle32(rom, kHeaderSizeOffset, 0x4000);
  writeLittle16(rom, kLogoCrcOffset, kLogoCrc);

  std::memcpy(&rom[arm9Rom], contents.arm9.bytes.data(), arm9Size);
  std::memcpy(&rom[arm7Rom], contents.arm7.bytes.data(), arm7Size);
  if (!banner.empty()) std::memcpy(&rom[bannerRom], banner.data(), banner.size());
  // The secure area runs from the ARM9 program's offset to 0x7FFF; ours
  // starts at 0x8000, so the range is empty and its CRC the initial value.
  const uint32_t secureBegin = std::min(arm9Rom, kSecureAreaEnd);
  writeLittle16(rom, kSecureCrcOffset, crc16(std::span(rom).subspan(secureBegin, kSecureAreaEnd - secureBegin)));

  writeLittle16(rom, kHeaderCrcOffset, crc16(std::span(rom).first(kHeaderCrcOffset)));
  return rom;
}

ProgramPlacement readPlacement(std::span<const uint8_t> rom, bool arm9) {
  size_t base = arm9 ? kArm9Offset : kArm7Offset;
  return {readLittle32(rom, base), readLittle32(rom, base + 4), readLittle32(rom, base + 8),
          readLittle32(rom, base + 12)};
}

}  // namespace pixitone::rom
