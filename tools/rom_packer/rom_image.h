// The console's cartridge image: a 512-byte header, the two processors'
// programs, each copied by the loader to its RAM address, and the banner (the
// icon and title that the console's menu and loaders show).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixitone::rom {

class RomError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Header offsets.
inline constexpr size_t kTitleOffset = 0x000;      // 12 bytes, upper-case ASCII
inline constexpr size_t kGameCodeOffset = 0x00C;   // 4 bytes
inline constexpr size_t kMakerCodeOffset = 0x010;  // 2 bytes
inline constexpr size_t kUnitCodeOffset = 0x012;   // 0: the DS (no DSi parts)
inline constexpr size_t kCapacityOffset = 0x014;   // chip size = 128 KiB << n
inline constexpr size_t kArm9Offset = 0x020;       // rom offset, entry, RAM address, size
inline constexpr size_t kArm7Offset = 0x030;
inline constexpr size_t kNormalCommandOffset = 0x060;  // cartridge bus settings
inline constexpr size_t kKey1CommandOffset = 0x064;
inline constexpr size_t kBannerOffsetOffset = 0x068;
inline constexpr size_t kSecureCrcOffset = 0x06C;  // CRC-16 of [arm9 rom offset, 0x8000)
inline constexpr size_t kSecureDelayOffset = 0x06E;
inline constexpr size_t kUsedSizeOffset = 0x080;
inline constexpr size_t kHeaderSizeOffset = 0x084;
inline constexpr size_t kLogoCrcOffset = 0x15C;
inline constexpr size_t kHeaderCrcOffset = 0x15E;
inline constexpr size_t kHeaderBytes = 0x200;

// The BIOS checks only this value of the logo checksum, not the logo.
inline constexpr uint16_t kLogoCrc = 0xCF56;
// Programs start at 0x8000: below it lies the secure area, which the BIOS
// would load encrypted and partly overwrite.
inline constexpr uint32_t kFirstProgramOffset = 0x8000;
inline constexpr uint32_t kSecureAreaEnd = 0x8000;
inline constexpr uint32_t kProgramAlignment = 0x1000;
inline constexpr uint32_t kBannerAlignment = 0x200;

// Banner, version 1: version, CRC-16 of bytes 0x20..0x83F, the 32 x 32 icon
// (4-bit tiles, then 16 BGR555 colours) and six titles (Japanese, English,
// French, German, Italian, Spanish) of 128 UTF-16 units each.
inline constexpr size_t kBannerBytes = 0x840;
inline constexpr size_t kBannerCrcOffset = 0x002;
inline constexpr size_t kBannerIconOffset = 0x020;
inline constexpr size_t kBannerIconBytes = 0x220;  // bitmap 0x200, palette 0x20
inline constexpr size_t kBannerTitleOffset = 0x240;
inline constexpr size_t kBannerTitleBytes = 0x100;
inline constexpr int kBannerTitleCount = 6;
inline constexpr uint16_t kBannerVersion = 1;

struct Program {
  std::vector<uint8_t> bytes;
  uint32_t ramAddress = 0;
  uint32_t entryAddress = 0;
};

struct Banner {
  std::vector<uint8_t> icon;  // kBannerIconBytes: bitmap then palette
  // Up to three lines separated by '\n' (the menu's layout), printable
  // ASCII, at most 127 characters in all; the same text in every slot.
  std::string title;
};

struct RomContents {
  std::string title;     // up to 12 characters
  std::string gameCode;  // exactly 4
  std::string makerCode = "00";
  Program arm9;
  Program arm7;
  std::optional<Banner> banner;  // none: banner offset 0
};

struct ProgramPlacement {
  uint32_t romOffset;
  uint32_t entryAddress;
  uint32_t ramAddress;
  uint32_t size;
};

// CRC-16 as the BIOS computes it: polynomial 0xA001 (reflected 0x8005),
// initial value 0xFFFF, no final inversion.
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t initial = 0xFFFF);

// The banner's kBannerBytes bytes. Throws RomError with the reason.
std::vector<uint8_t> buildBanner(const Banner& banner);

// Checks the programs against the load ranges of the console's loader and
// lays out the whole image. Throws RomError with the reason.
std::vector<uint8_t> buildRom(const RomContents& contents);

// Reads back the placement of one program from a header (arm9: true).
ProgramPlacement readPlacement(std::span<const uint8_t> rom, bool arm9);

uint32_t readLittle32(std::span<const uint8_t> bytes, size_t offset);
uint16_t readLittle16(std::span<const uint8_t> bytes, size_t offset);

}  // namespace pixitone::rom
