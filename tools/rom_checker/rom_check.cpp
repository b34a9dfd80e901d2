#include "rom_check.h"

#include <algorithm>
#include <cstdio>

namespace pixitone::romcheck {

namespace {

// The documented layout (offsets in the header).
constexpr uint32_t kHeaderUsed = 0x200;        // what loaders read of the 0x4000-byte header
constexpr uint32_t kSecureAreaBegin = 0x4000;  // ARM9 programs may start here ...
constexpr uint32_t kSecureAreaEnd = 0x8000;    // ... ARM7 programs and banners from here
constexpr uint32_t kMainRamBegin = 0x02000000, kMainRamEnd = 0x023BFE00;
constexpr uint32_t kArm7RamBegin = 0x037F8000, kArm7RamEnd = 0x03807E00;
constexpr uint16_t kLogoCrc = 0xCF56;  // CRC-16 of the console's logo

// One range of the image, for the overlap checks.
struct Part {
  std::string name;
  uint64_t begin, end;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool has(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  uint8_t u8(uint64_t at) const { return has(at, 1) ? bytes_[at] : 0; }
  uint16_t u16(uint64_t at) const { return static_cast<uint16_t>(u8(at) | (u8(at + 1) << 8)); }
  uint32_t u32(uint64_t at) const { return u16(at) | (uint32_t{u16(at + 2)} << 16); }
  std::span<const uint8_t> span(uint64_t at, uint64_t length) const {
    return has(at, length) ? bytes_.subspan(at, length) : std::span<const uint8_t>{};
  }
  bool allZero(uint64_t at, uint64_t length) const {
    auto s = span(at, length);
    return std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0; });
  }
  size_t size() const { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};

std::string hex(uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string quoted(std::span<const uint8_t> bytes) {
  std::string text = "\"";
  for (uint8_t b : bytes) {
    if (b == 0) break;
    if (b >= 0x20 && b < 0x7F)
      text += static_cast<char>(b);
    else
      text += "\\x" + hex(b, 2).substr(2);
  }
  return text + "\"";
}

// Upper-case ASCII as the header wants it, padded with zero bytes.
bool isHeaderText(std::span<const uint8_t> bytes, bool padding) {
  bool ended = false;
  for (uint8_t b : bytes) {
    if (b == 0 && padding) {
      ended = true;
      continue;
    }
    if (ended) return false;
    bool allowed = (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == ' ' || b == '-' || b == '_' || b == '.' ||
                   b == '!' || b == '&' || b == '\'';
    if (!allowed) return false;
  }
  return !bytes.empty() && bytes[0] != 0;
}

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

struct Title {
  std::string text;  // lines joined by " / "
  int lines = 0;
  bool wellFormed = true;  // no lone surrogates or control characters
};

Title decodeTitle(const Reader& r, uint64_t at) {
  Title title;
  std::string line;
  bool any = false;
  auto endLine = [&] {
    if (title.lines > 0) title.text += " / ";
    title.text += line;
    title.lines++;
    line.clear();
  };
  for (int i = 0; i < 128; i++) {
    uint16_t unit = r.u16(at + 2 * i);
    if (unit == 0) break;
    any = true;
    if (unit == 0x000A) {
      endLine();
      continue;
    }
    if (unit < 0x20 || (unit >= 0xD800 && unit <= 0xDFFF)) {
      title.wellFormed = false;
      line += '?';
      continue;
    }
    appendUtf8(line, unit);
  }
  if (any) endLine();
  return title;
}

class Checker {
 public:
  explicit Checker(std::span<const uint8_t> rom) : r_(rom) {}

  Report run() {
    if (!r_.has(0, kHeaderUsed)) {
      check(false, "the image holds the 0x200 bytes of header that loaders read (it has " + std::to_string(r_.size()) +
                       " bytes)");
      return std::move(report_);
    }
    identity();
    programs();
    tables();
    cartridgeBus();
    banner();
    sizes();
    logoAndCrc();
    overlaps();
    return std::move(report_);
  }

 private:
  void field(uint32_t offset, std::string name, std::string value) {
    report_.header.push_back({offset, std::move(name), std::move(value)});
  }
  void bannerField(uint32_t offset, std::string name, std::string value) {
    report_.banner.push_back({offset, std::move(name), std::move(value)});
  }
  void check(bool passed, std::string what) { report_.checks.push_back({passed, std::move(what)}); }

  void identity() {
    field(0x000, "title", quoted(r_.span(0x000, 12)));
    check(isHeaderText(r_.span(0x000, 12), true), "title is upper-case ASCII padded with zero bytes");
    field(0x00C, "game code", quoted(r_.span(0x00C, 4)));
    check(isHeaderText(r_.span(0x00C, 4), false), "game code is four upper-case letters or digits");
    field(0x010, "maker code", quoted(r_.span(0x010, 2)));
    check(isHeaderText(r_.span(0x010, 2), false), "maker code is two upper-case letters or digits");
    uint8_t unit = r_.u8(0x012);
    field(0x012, "unit code",
          hex(unit, 2) + (unit == 0   ? " (DS)"
                          : unit == 2 ? " (DS and DSi)"
                          : unit == 3 ? " (DSi)"
                                      : ""));
    check(unit == 0x00, "unit code is 0x00: a DS program, with no DSi header part (found " + hex(unit, 2) + ")");
    field(0x013, "encryption seed select", hex(r_.u8(0x013), 2));
    check(r_.u8(0x013) <= 7, "encryption seed select is 0 to 7");
    field(0x014, "device capacity",
          std::to_string(r_.u8(0x014)) + " (" + std::to_string(chipBytes() / 1024) + " KiB chip)");
    check(r_.allZero(0x015, 8), "reserved bytes 0x015-0x01C are zero");
    field(0x01D, "region", hex(r_.u8(0x01D), 2));
    check(r_.u8(0x01D) == 0x00, "region is 0x00 (normal)");
    field(0x01E, "ROM version", hex(r_.u8(0x01E), 2));
    field(0x01F, "autostart", hex(r_.u8(0x01F), 2));
  }

  uint64_t chipBytes() const { return r_.u8(0x014) <= 15 ? uint64_t{0x20000} << r_.u8(0x014) : 0; }

  void program(const char* name, uint32_t base, bool arm7) {
    uint32_t romOffset = r_.u32(base), entry = r_.u32(base + 4), ram = r_.u32(base + 8), size = r_.u32(base + 12);
    std::string n = name;
    field(base, n + " ROM offset", hex(romOffset, 8));
    field(base + 4, n + " entry address", hex(entry, 8));
    field(base + 8, n + " RAM address", hex(ram, 8));
    field(base + 12, n + " size", hex(size, 8) + " (" + std::to_string(size) + " bytes)");
    if (!arm7) {
      check(romOffset >= kSecureAreaBegin && romOffset % 0x1000 == 0,
            n + " ROM offset " + hex(romOffset, 6) + " is 0x4000 or above, a multiple of 0x1000");
    } else {
      check(romOffset >= kSecureAreaEnd, n + " ROM offset " + hex(romOffset, 6) + " is 0x8000 or above");
    }
    check(romOffset % 4 == 0 && ram % 4 == 0, n + " ROM offset and RAM address are word-aligned");
    uint64_t end = uint64_t{ram} + size;
    bool inMain = ram >= kMainRamBegin && end <= kMainRamEnd && size <= 0x3BFE00;
    bool inArm7Ram = arm7 && ram >= kArm7RamBegin && end <= kArm7RamEnd && size <= 0xFE00;
    check(size > 0 && (inMain || inArm7Ram),
          n + " loads to " + hex(ram, 8) + "-" + hex(end, 8) + ", inside " +
              (arm7 ? "0x02000000-0x023BFE00 or 0x037F8000-0x03807E00" : "0x02000000-0x023BFE00"));
    check(entry >= ram && entry < end, n + " entry address " + hex(entry, 8) + " lies inside its program");
    check(r_.has(romOffset, size),
          n + " program (" + hex(romOffset, 6) + ", " + std::to_string(size) + " bytes) lies inside the file");
    parts_.push_back({n + " program", romOffset, uint64_t{romOffset} + size});
    ram_.push_back({n, ram, end});
  }

  void programs() {
    program("ARM9", 0x020, false);
    program("ARM7", 0x030, true);
  }

  void tables() {
    const struct {
      uint32_t at;
      const char* name;
    } tables[] = {{0x040, "file name table"},
                  {0x048, "file allocation table"},
                  {0x050, "ARM9 overlay table"},
                  {0x058, "ARM7 overlay table"}};
    for (const auto& t : tables) {
      uint32_t offset = r_.u32(t.at), size = r_.u32(t.at + 4);
      field(t.at, std::string(t.name) + " offset, size", hex(offset, 8) + ", " + hex(size, 8));
      if (size == 0) {
        check(true, std::string("no ") + t.name);
      } else {
        check(r_.has(offset, size), std::string(t.name) + " lies inside the file");
        parts_.push_back({t.name, offset, uint64_t{offset} + size});
      }
    }
  }

  void cartridgeBus() {
    uint32_t normal = r_.u32(0x060), key1 = r_.u32(0x064);
    field(0x060, "cartridge bus, normal commands", hex(normal, 8));
    check(normal == 0x00586000, "cartridge bus setting for normal commands is the usual 0x00586000");
    field(0x064, "cartridge bus, KEY1 commands", hex(key1, 8));
    check(key1 == 0x001808F8, "cartridge bus setting for KEY1 commands is the usual 0x001808F8");

    uint32_t arm9Offset = r_.u32(0x020);
    uint64_t secureBegin = std::min<uint64_t>(arm9Offset, kSecureAreaEnd);
    uint16_t secureCrc = r_.u16(0x06C);
    uint16_t expected = r_.has(secureBegin, kSecureAreaEnd - secureBegin)
                            ? crc16(r_.span(secureBegin, kSecureAreaEnd - secureBegin))
                            : static_cast<uint16_t>(~secureCrc);  // cannot be computed: fail
    field(0x06C, "secure area CRC", hex(secureCrc, 4));
    std::string range = secureBegin == kSecureAreaEnd
                            ? "no bytes (the ARM9 program starts at 0x8000 or later: no secure area)"
                            : "bytes " + hex(secureBegin, 4) + "-0x7FFF";
    check(secureCrc == expected,
          "secure area CRC " + hex(secureCrc, 4) + " is the CRC-16 of " + range + ", " + hex(expected, 4));
    uint16_t delay = r_.u16(0x06E);
    field(0x06E, "secure area delay",
          hex(delay, 4) + (delay == 0x051E   ? " (10 ms)"
                           : delay == 0x0D7E ? " (26 ms)"
                                             : ""));
    check(delay == 0x051E || delay == 0x0D7E, "secure area delay is 0x051E (10 ms) or 0x0D7E (26 ms)");
    field(0x070, "ARM9 auto-load hook", hex(r_.u32(0x070), 8));
    field(0x074, "ARM7 auto-load hook", hex(r_.u32(0x074), 8));
    field(0x078, "secure area disable", r_.allZero(0x078, 8) ? "zero" : "set");
    check(r_.allZero(0x078, 8), "secure area disable (0x078-0x07F) is zero");
  }

  void banner() {
    uint32_t offset = r_.u32(0x068);
    field(0x068, "banner offset", hex(offset, 8));
    if (offset == 0) {
      check(false, "the header points to a banner (offset 0x068 is zero)");
      return;
    }
    check(offset >= kSecureAreaEnd, "banner offset " + hex(offset, 6) + " is 0x8000 or above");
    if (!r_.has(offset, 0x840)) {
      check(false, "banner (" + hex(offset, 6) + ", at least 2112 bytes) lies inside the file");
      return;
    }
    uint16_t version = r_.u16(offset);
    // Size and CRC ranges by version: 1 six titles, 2 with Chinese, 3 with
    // Korean, 0x0103 with the animated icon.
    uint64_t size = version == 1 ? 0x840 : version == 2 ? 0x940 : version == 3 ? 0xA40 : version == 0x0103 ? 0x23C0 : 0;
    bannerField(0x000, "version", hex(version, 4));
    check(size != 0, "banner version " + hex(version, 4) + " is 0x0001, 0x0002, 0x0003 or 0x0103");
    if (size == 0) return;
    if (!r_.has(offset, size)) {
      check(false, "banner (" + hex(offset, 6) + ", " + std::to_string(size) + " bytes) lies inside the file");
      return;
    }
    check(true, "banner (" + hex(offset, 6) + ", " + std::to_string(size) + " bytes) lies inside the file");
    parts_.push_back({"banner", offset, offset + size});
    const struct {
      uint32_t at;
      uint16_t minVersion;
      uint32_t begin, end;
    } crcs[] = {{0x02, 1, 0x20, 0x840}, {0x04, 2, 0x20, 0x940}, {0x06, 3, 0x20, 0xA40}, {0x08, 0x0103, 0x1240, 0x23C0}};
    for (const auto& c : crcs) {
      uint16_t stored = r_.u16(offset + c.at);
      bool used = version >= c.minVersion && (c.minVersion != 0x0103 || version == 0x0103);
      if (!used) {
        check(stored == 0,
              "banner CRC field " + hex(c.at, 2) + " (not used by version " + hex(version, 4) + ") is zero");
        continue;
      }
      uint16_t computed = crc16(r_.span(offset + c.begin, c.end - c.begin));
      bannerField(c.at, "CRC of " + hex(c.begin, 4) + "-" + hex(c.end - 1, 4), hex(stored, 4));
      check(stored == computed, "banner CRC at +" + hex(c.at, 2) + " " + hex(stored, 4) +
                                    " is the CRC-16 of banner bytes " + hex(c.begin, 4) + "-" + hex(c.end - 1, 4) +
                                    ", " + hex(computed, 4));
    }
    check(r_.allZero(offset + 0x0A, 0x16), "banner bytes 0x0A-0x1F are zero");
    renderIcon(offset);
    static const char* const kLanguages[] = {"Japanese", "English", "French", "German", "Italian", "Spanish"};
    for (int slot = 0; slot < 6; slot++) {
      Title title = decodeTitle(r_, offset + 0x240 + 0x100 * slot);
      bannerField(0x240 + 0x100 * slot, std::string(kLanguages[slot]) + " title", "\"" + title.text + "\"");
      report_.titles.push_back(title.text);
      check(title.lines >= 1 && title.lines <= 3 && title.wellFormed,
            std::string(kLanguages[slot]) + " title has 1 to 3 lines of text (" + std::to_string(title.lines) + ")");
    }
  }

  void renderIcon(uint64_t offset) {
    Icon icon;
    std::array<uint16_t, 16> palette;
    for (int i = 0; i < 16; i++) palette[i] = r_.u16(offset + 0x220 + 2 * i);
    for (int y = 0; y < Icon::kSize; y++) {
      for (int x = 0; x < Icon::kSize; x++) {
        // 4 x 4 tiles of 8 x 8 pixels, 32 bytes a tile, the left pixel of a
        // byte in its low nibble.
        uint64_t at = offset + 0x20 + ((y / 8) * 4 + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2;
        int index = (x % 2 == 0) ? r_.u8(at) & 0x0F : r_.u8(at) >> 4;
        uint16_t colour = palette[index];
        auto expand = [](int five) { return static_cast<uint8_t>((five << 3) | (five >> 2)); };
        uint8_t* pixel = &icon.rgba[(y * Icon::kSize + x) * 4];
        pixel[0] = expand(colour & 31);
        pixel[1] = expand((colour >> 5) & 31);
        pixel[2] = expand((colour >> 10) & 31);
        pixel[3] = index == 0 ? 0 : 255;
      }
    }
    report_.icon = icon;
  }

  void sizes() {
    uint32_t used = r_.u32(0x080), headerSize = r_.u32(0x084);
    field(0x080, "total used ROM size", hex(used, 8) + " (" + std::to_string(used) + " bytes)");
    check(used <= r_.size(), "total used ROM size " + std::to_string(used) + " is at most the file's " +
                                 std::to_string(r_.size()) + " bytes");
    uint64_t lastEnd = 0;
    for (const Part& p : parts_) lastEnd = std::max(lastEnd, p.end);
    check(lastEnd <= used, "programs and banner end (" + hex(lastEnd, 6) + ") within the used size");
    check(chipBytes() != 0 && used <= chipBytes(), "device capacity " + std::to_string(r_.u8(0x014)) + " (" +
                                                       std::to_string(chipBytes() / 1024) +
                                                       " KiB) holds the used size");
    check(r_.u8(0x014) == 0 || used > chipBytes() / 2, "device capacity is the smallest chip that holds the used size");
    field(0x084, "ROM header size", hex(headerSize, 8));
    check(headerSize == 0x4000, "ROM header size is 0x4000");
  }

  void logoAndCrc() {
    bool logoPresent = !r_.allZero(0x0C0, 0x9C);
    uint16_t logoCrc = r_.u16(0x15C);
    field(0x0C0, "logo area", logoPresent ? "present" : "empty (left as it is: loaders and flash cards supply it)");
    field(0x15C, "logo CRC", hex(logoCrc, 4));
    if (logoPresent) {
      uint16_t computed = crc16(r_.span(0x0C0, 0x9C));
      check(computed == logoCrc, "logo CRC " + hex(logoCrc, 4) + " is the CRC-16 of 0x0C0-0x15B, " + hex(computed, 4));
    } else {
      check(logoCrc == kLogoCrc,
            "logo CRC " + hex(logoCrc, 4) + " is the console logo's 0xCF56 (the BIOS compares it)");
    }
    uint16_t headerCrc = r_.u16(0x15E), computed = crc16(r_.span(0, 0x15E));
    field(0x15E, "header CRC", hex(headerCrc, 4));
    check(headerCrc == computed,
          "header CRC " + hex(headerCrc, 4) + " is the CRC-16 of 0x000-0x15D, " + hex(computed, 4));
    check(r_.allZero(0x160, 0xA0), "debug and reserved bytes 0x160-0x1FF are zero");
  }

  void overlaps() {
    std::vector<Part> parts = parts_;
    parts.push_back({"header", 0, kHeaderUsed});
    bool clear = true;
    std::string clashes;
    for (size_t i = 0; i < parts.size(); i++) {
      for (size_t j = i + 1; j < parts.size(); j++) {
        if (parts[i].begin < parts[j].end && parts[j].begin < parts[i].end && parts[i].end > parts[i].begin &&
            parts[j].end > parts[j].begin) {
          clear = false;
          clashes += " " + parts[i].name + "/" + parts[j].name;
        }
      }
    }
    check(clear, "header, programs, tables and banner do not overlap in the file" + (clear ? "" : ":" + clashes));
    bool ramClear = ram_.size() != 2 || !(ram_[0].begin < ram_[1].end && ram_[1].begin < ram_[0].end);
    check(ramClear, "ARM9 and ARM7 programs do not overlap in RAM");
  }

  Reader r_;
  Report report_;
  std::vector<Part> parts_;
  std::vector<Part> ram_;
};

}  // namespace

size_t Report::failures() const {
  return static_cast<size_t>(std::count_if(checks.begin(), checks.end(), [](const Check& c) { return !c.passed; }));
}

uint16_t crc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0xFFFF;
  for (uint8_t byte : bytes) {
    for (int bit = 0; bit < 8; bit++) {
      bool feedback = ((crc ^ (byte >> bit)) & 1) != 0;
      crc = static_cast<uint16_t>(crc >> 1);
      if (feedback) crc ^= 0xA001;
    }
  }
  return crc;
}

Report checkRom(std::span<const uint8_t> rom) { return Checker(rom).run(); }

}  // namespace pixitone::romcheck
