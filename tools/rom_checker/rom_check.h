// Reads a cartridge image the way the console's loaders do and checks it
// against the documented layout of the header and the banner: every field
// that a loader reads, every CRC and every offset. Written apart from the
// packer (tools/rom_packer): it shares no code with what it checks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pixitone::romcheck {

struct Field {
  uint32_t offset;  // in the header, or in the banner for banner fields
  std::string name;
  std::string value;
};

struct Check {
  bool passed;
  std::string what;  // what was checked, with the values found
};

// The banner's icon as a loader shows it: 32 x 32 RGBA, row by row,
// palette entry 0 transparent.
struct Icon {
  static constexpr int kSize = 32;
  std::array<uint8_t, kSize * kSize * 4> rgba{};
};

struct Report {
  std::vector<Field> header;
  std::vector<Field> banner;
  std::vector<std::string> titles;  // six slots, UTF-8, lines joined by " / "
  std::vector<Check> checks;
  std::optional<Icon> icon;
  size_t failures() const;
};

// CRC-16 with polynomial 0x8005 taken bit-reversed (0xA001), initial value
// 0xFFFF, as the console's BIOS computes it.
uint16_t crc16(std::span<const uint8_t> bytes);

// Never throws on any input: a file too short or an offset past its end is a
// failed check.
Report checkRom(std::span<const uint8_t> rom);

}  // namespace pixitone::romcheck
