// Plain memory of the machine: main RAM (4 MiB, mirrored up to 0x02FFFFFF),
// the palettes, the main processor's data TCM, the sound processor's work
// RAM, and video memory through the bank mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu_id.h"
#include "vram.h"

namespace pixitone::host {

class Memory {
 public:
  static constexpr std::size_t kMainRamSize = 4 * 1024 * 1024;
  static constexpr std::size_t kPaletteSize = 2 * 1024;
  static constexpr uint32_t kDtcmBase = 0x0B000000u;
  static constexpr std::size_t kDtcmSize = 16 * 1024;
  static constexpr uint32_t kArm7WramBase = 0x03800000u;
  static constexpr std::size_t kArm7WramSize = 64 * 1024;

  Memory();
  void reset();

  // A pointer to the byte at address as cpu sees it, with the number of
  // bytes valid from there, or nullptr where no memory is.
  uint8_t* pointer(CpuId cpu, uint32_t address, std::size_t* available = nullptr);

  uint8_t* mainRam() { return mainRam_.data(); }
  uint16_t palette16(uint32_t offset) const {
    return static_cast<uint16_t>(palette_[offset & 0x7FE] | (palette_[(offset & 0x7FE) + 1] << 8));
  }
  Vram& vram() { return vram_; }
  const Vram& vram() const { return vram_; }

 private:
  std::vector<uint8_t> mainRam_;
  std::vector<uint8_t> palette_;
  std::vector<uint8_t> dtcm_;
  std::vector<uint8_t> arm7Wram_;
  Vram vram_;
};

}  // namespace pixitone::host
