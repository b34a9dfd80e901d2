#include "elf_image.h"

#include <algorithm>
#include <cstring>

namespace pixitone::rom {

namespace {

constexpr uint16_t kMachineArm = 40;
constexpr uint32_t kSegmentLoad = 1;
constexpr uint32_t kMaxImage = 0x400000;  // all of main RAM

}  // namespace

Program loadElfProgram(std::span<const uint8_t> file) {
  if (file.size() < 52 || std::memcmp(file.data(),
                                      "\x7F"
                                      "ELF",
                                      4) != 0)
    throw RomError("not an ELF file");
  if (file[4] != 1 || file[5] != 1) throw RomError("not a 32-bit little-endian ELF file");
  if (readLittle16(file, 18) != kMachineArm) throw RomError("ELF file is not for ARM");
  const uint32_t entry = readLittle32(file, 24);
  const uint32_t tableOffset = readLittle32(file, 28);
  const uint16_t entrySize = readLittle16(file, 42);
  const uint16_t count = readLittle16(file, 44);
  if (entrySize < 32 || uint64_t{tableOffset} + uint64_t{entrySize} * count > file.size()) {
    throw RomError("ELF program header table is truncated");
  }

  struct Segment {
    uint32_t fileOffset, address, size;
  };
  std::vector<Segment> segments;
  for (uint16_t i = 0; i < count; i++) {
    size_t header = tableOffset + size_t{i} * entrySize;
    if (readLittle32(file, header) != kSegmentLoad) continue;
    uint32_t offset = readLittle32(file, header + 4);
    uint32_t physical = readLittle32(file, header + 12);
    uint32_t fileSize = readLittle32(file, header + 16);
    if (fileSize == 0) continue;
    if (uint64_t{offset} + fileSize > file.size()) throw RomError("ELF segment lies past the end of the file");
    segments.push_back({offset, physical, fileSize});
  }
  if (segments.empty()) throw RomError("ELF file has no loadable bytes");

  uint32_t low = segments[0].address;
  uint64_t high = 0;
  for (const Segment& s : segments) {
    low = std::min(low, s.address);
    high = std::max(high, uint64_t{s.address} + s.size);
  }
  if (high - low > kMaxImage) throw RomError("ELF image spans more than 4 MiB");

  Program program;
  program.ramAddress = low;
  program.entryAddress = entry;
  program.bytes.assign(static_cast<size_t>(high - low), 0);
  for (const Segment& s : segments) {
    std::memcpy(&program.bytes[s.address - low], file.data() + s.fileOffset, s.size);
  }
  return program;
}

}  // namespace pixitone::rom
