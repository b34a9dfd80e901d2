#include "bus.h"

namespace pixitone::host {

uint8_t* IoBus::unmapped(CpuId cpu, uint32_t address) {
  uint32_t offset = address - kBase;
  return offset < kUnmappedBytes ? &unmapped_[cpuIndex(cpu)][offset] : nullptr;
}

uint32_t IoBus::read(CpuId cpu, uint32_t address, unsigned width) {
  const unsigned bytes = width / 8;
  address &= ~(bytes - 1);
  uint32_t result = 0;
  const RegisterDescriptor* current = nullptr;
  uint32_t registerValue = 0;
  for (unsigned lane = 0; lane < bytes; lane++) {
    const uint32_t byteAddress = address + lane;
    const RegisterDescriptor* reg = registerAt(cpu, byteAddress);
    uint8_t byte = 0;
    if (reg != nullptr) {
      if (reg != current) {
        current = reg;
        bool whole = address <= reg->address && reg->address + reg->bytes <= address + bytes;
        registerValue = port_.readRegister(cpu, *reg, whole) & reg->readMask;
      }
      byte = static_cast<uint8_t>(registerValue >> (8 * (byteAddress - reg->address)));
    } else if (uint8_t* stored = unmapped(cpu, byteAddress)) {
      byte = *stored;
    }
    result |= static_cast<uint32_t>(byte) << (8 * lane);
  }
  return result;
}

void IoBus::write(CpuId cpu, uint32_t address, unsigned width, uint32_t value) {
  const unsigned bytes = width / 8;
  address &= ~(bytes - 1);
  const RegisterDescriptor* current = nullptr;
  uint32_t registerValue = 0;
  uint32_t lanes = 0;
  auto flush = [&] {
    if (current != nullptr) port_.writeRegister(cpu, *current, registerValue & lanes & current->writeMask, lanes);
  };
  for (unsigned lane = 0; lane < bytes; lane++) {
    const uint32_t byteAddress = address + lane;
    const uint8_t byte = static_cast<uint8_t>(value >> (8 * lane));
    const RegisterDescriptor* reg = registerAt(cpu, byteAddress);
    if (reg != current) {
      flush();
      current = reg;
      registerValue = 0;
      lanes = 0;
    }
    if (reg != nullptr) {
      const unsigned shift = 8 * (byteAddress - reg->address);
      registerValue |= static_cast<uint32_t>(byte) << shift;
      lanes |= 0xFFu << shift;
    } else if (uint8_t* stored = unmapped(cpu, byteAddress)) {
      *stored = byte;
    }
  }
  flush();
}

}  // namespace pixitone::host
