// The display engines' registers as the compositor needs them: display
// control, background control, scroll, and the rotation/scaling parameters
// of backgrounds 2 and 3. One block per engine (main at 0x04000000, sub at
// 0x04001000), stored as written.
#pragma once

#include <array>
#include <cstdint>

namespace pixitone::host {

class DisplayRegisters {
 public:
  static constexpr uint32_t kSize = 0x70;
  void reset() { bytes_.fill(0); }
  void write(uint32_t offset, unsigned width, uint32_t value) {
    for (unsigned byte = 0; byte < width / 8 && offset + byte < kSize; byte++) {
      bytes_[offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
    }
  }
  uint32_t read(uint32_t offset, unsigned width) const {
    uint32_t value = 0;
    for (unsigned byte = 0; byte < width / 8 && offset + byte < kSize; byte++) {
      value |= static_cast<uint32_t>(bytes_[offset + byte]) << (8 * byte);
    }
    return value;
  }
  uint32_t displayControl() const { return read(0x00, 32); }
  uint16_t backgroundControl(int background) const { return static_cast<uint16_t>(read(0x08 + 2 * background, 16)); }
  uint16_t horizontalScroll(int background) const { return static_cast<uint16_t>(read(0x10 + 4 * background, 16)); }
  uint16_t verticalScroll(int background) const { return static_cast<uint16_t>(read(0x12 + 4 * background, 16)); }
  // Rotation/scaling parameters for background 2 or 3: PA, PB, PC, PD as
  // signed 8.8 values and the reference point as signed 20.8 values.
  int16_t affine(int background, int parameter) const {
    return static_cast<int16_t>(read(0x20 + 0x10 * (background - 2) + 2 * parameter, 16));
  }
  int32_t reference(int background, int axis) const {
    uint32_t raw = read(0x28 + 0x10 * (background - 2) + 4 * axis, 32) & 0x0FFFFFFFu;
    if (raw & 0x08000000u) raw |= 0xF0000000u;  // 28-bit signed
    return static_cast<int32_t>(raw);
  }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

}  // namespace pixitone::host
