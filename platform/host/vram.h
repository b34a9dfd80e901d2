// Video memory banks A to D (128 KiB each) and their mapping by VRAMCNT.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pixitone::host {

class Vram {
 public:
  static constexpr std::size_t kBankSize = 128 * 1024;
  static constexpr int kBankCount = 4;

  Vram();
  void reset();
  void writeControl(int bank, uint8_t value) { control_[bank] = value; }
  uint8_t control(int bank) const { return control_[bank]; }

  // The bank that a main-processor address maps to, with the offset in it.
  // Returns nullptr for an address no enabled bank covers.
  uint8_t* mainProcessorView(uint32_t address, std::size_t* available);
  // The sound processor sees banks C and D when they are given to it.
  uint8_t* soundProcessorView(uint32_t address, std::size_t* available);

  // The sub engine's view for the compositor: an offset into its 128 KiB
  // background space at 0x06200000.
  uint16_t subBackground16(uint32_t offset) const;
  // The bytes of the bank that a main-processor address falls in, from that
  // address on (at least to the end of its 16 KiB step), or nullptr.
  const uint8_t* engineView(uint32_t address) const;
  const uint8_t* bank(int index) const { return banks_[index].data(); }

 private:
  // Where the bank appears to the main processor, or 0 when it does not.
  uint32_t mainProcessorBase(int bank) const;
  uint16_t read16(uint32_t address) const;

  std::array<std::vector<uint8_t>, kBankCount> banks_;
  std::array<uint8_t, kBankCount> control_{};
};

}  // namespace pixitone::host
