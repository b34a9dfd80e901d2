// The I/O bus: decodes an 8-, 16- or 32-bit access byte lane by byte lane
// into the registers of the register map, so that every width reaches
// every register the way the hardware's byte-wide decode does. A write
// reaches only the bytes it covers; a read assembles each byte from the
// register that holds it. Bytes that no register holds keep what was
// written (registers without a model).
#pragma once

#include <array>
#include <cstdint>

#include "cpu_id.h"
#include "register_map.h"

namespace pixitone::host {

// The blocks behind the bus, one register at a time.
class RegisterPort {
 public:
  // whole: the access covers the whole register. (A narrower read of a
  // port that hands out data takes nothing.)
  virtual uint32_t readRegister(CpuId cpu, const RegisterDescriptor& reg, bool whole) = 0;
  // value: the written bytes in the register's bit positions, already
  // limited to the register's write mask; lanes: 0xFF for each byte written.
  virtual void writeRegister(CpuId cpu, const RegisterDescriptor& reg, uint32_t value, uint32_t lanes) = 0;

 protected:
  ~RegisterPort() = default;
};

// What a write does to a register that stores its bits: the written bits
// replace the old ones, the rest stay.
inline uint32_t mergeWrite(uint32_t current, const RegisterDescriptor& reg, uint32_t value, uint32_t lanes) {
  return (current & ~(lanes & reg.writeMask)) | value;
}

class IoBus {
 public:
  static constexpr uint32_t kBase = 0x04000000u;
  static bool covers(uint32_t address) { return (address >> 24) == 0x04; }

  explicit IoBus(RegisterPort& port) : port_(port) {}
  void reset() { unmapped_ = {}; }

  // The address is aligned down to the width, as the processors' buses do.
  uint32_t read(CpuId cpu, uint32_t address, unsigned width);
  void write(CpuId cpu, uint32_t address, unsigned width, uint32_t value);

 private:
  static constexpr uint32_t kUnmappedBytes = 0x2000;
  uint8_t* unmapped(CpuId cpu, uint32_t address);

  RegisterPort& port_;
  std::array<std::array<uint8_t, kUnmappedBytes>, 2> unmapped_{};
};

}  // namespace pixitone::host
