/*
 * Turns addresses into pointers to bank bytes by decoding the banks' control bytes on every
 * lookup. Nothing is cached, so a control write takes effect at the next lookup, while a pointer
 * handed out earlier still refers to the same bank. Lookups for the main processor and the engines
 * share mainProcessorBase; the sound processor's decode the control byte themselves.
 */
#include "vram.h"

namespace pixitone::host {

namespace {
constexpr uint8_t kEnable = 0x80;
int bankUse(uint8_t control) { return control & 7; }
int bankOffset(uint8_t control) { return (control >> 3) & 3; }
}  // namespace

Vram::Vram() {
  for (auto& bank : banks_) {
    bank.assign(kBankSize, 0);
  }
}

// Fills the banks in place without resizing them, so pointers into them stay valid.
void Vram::reset() {
  for (auto& bank : banks_) {
    std::fill(bank.begin(), bank.end(), 0);
  }
  control_.fill(0);
}

// 0 can mean unmapped because every mapped base is 0x06000000 or higher. Control 0x89 is enabled
// with use 1 and offset 1, which gives 0x06020000.
uint32_t Vram::mainProcessorBase(int bank) const {
  uint8_t control = control_[bank];
  int use = bankUse(control);
  int offset = bankOffset(control);
  if ((control & kEnable) == 0) {
    return 0;
  }
  switch (use) {
    case 0:  // direct access by the main processor (LCDC window)
      return 0x06800000u + 0x20000u * static_cast<uint32_t>(bank);
    case 1:  // main engine backgrounds
      return 0x06000000u + 0x20000u * static_cast<uint32_t>(offset);
    case 2:
      if (bank <= 1) {  // A and B: main engine objects
        return 0x06400000u + 0x20000u * static_cast<uint32_t>(offset & 1);
      }
      return 0;  // C and D belong to the sound processor then
    case 4:
      if (bank == 2) return 0x06200000u;  // C: sub engine backgrounds
      if (bank == 3) return 0x06600000u;  // D: sub engine objects
      return 0;
    default:
      return 0;
  }
}

uint8_t* Vram::mainProcessorView(uint32_t address, std::size_t* available) {
  // Banks are searched in order, so where two overlap the first one wins.
  for (int bank = 0; bank < kBankCount; bank++) {
    uint32_t base = mainProcessorBase(bank);
    if (base != 0 && address >= base && address < base + kBankSize) {
      // Counts the bytes from the address to the bank's end, 1 at its last byte.
      if (available) *available = base + kBankSize - address;
      return banks_[bank].data() + (address - base);
    }
  }
  return nullptr;
}

uint8_t* Vram::soundProcessorView(uint32_t address, std::size_t* available) {
  // Use 2 on C or D makes mainProcessorBase return 0, so a bank seen here is hidden from the main
  // processor.
  for (int bank = 2; bank < kBankCount; bank++) {
    uint8_t control = control_[bank];
    if ((control & kEnable) && bankUse(control) == 2) {
      uint32_t base = 0x06000000u + 0x20000u * static_cast<uint32_t>(bankOffset(control) & 1);
      if (address >= base && address < base + kBankSize) {
        if (available) *available = base + kBankSize - address;
        return banks_[bank].data() + (address - base);
      }
    }
  }
  return nullptr;
}

const uint8_t* Vram::engineView(uint32_t address) const {
  for (int bank = 0; bank < kBankCount; bank++) {
    uint32_t base = mainProcessorBase(bank);
    if (base != 0 && address >= base && address < base + kBankSize) {
      return banks_[bank].data() + (address - base);
    }
  }
  return nullptr;
}

uint16_t Vram::read16(uint32_t address) const {
  const uint8_t* bytes = engineView(address);
  // Bases are multiples of 128 KiB, so the low 17 bits are the offset in the bank; at the last
  // byte, bytes[1] would lie past its end.
  if (bytes == nullptr || (address & 0x1FFFF) == kBankSize - 1) return 0;
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The mask drops bit 0 and wraps at 128 KiB: offset 0x20003 reads at 0x00002.
uint16_t Vram::subBackground16(uint32_t offset) const { return read16(0x06200000u + (offset & 0x1FFFEu)); }

}  // namespace pixitone::host
