// The register map as the simulated machine uses it: one descriptor per
// register of io_map.h, and the lookup from a byte's address to the
// register that holds it, per processor.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <span>

#include "cpu_id.h"
#include "io_map.h"

namespace pixitone::host {

// The hardware block that owns a register.
enum class Block : uint8_t { Display, Video, Keys, Rtc, Ipc, Fifo, Spi, Irq, Vram, Power, Sound };

// Every register by name: Reg::IE, Reg::SOUND8CNT ...
enum class Reg : uint16_t {
#define PIXITONE_REG_ID(name, address, bits, processors, block, readMask, writeMask) name,
  PIXITONE_REGISTERS(PIXITONE_REG_ID)
#undef PIXITONE_REG_ID
      Count
};

struct RegisterDescriptor {
  Reg id;
  const char* name;
  uint32_t address;
  uint8_t bytes;
  uint8_t processors;  // bit 0: arm9, bit 1: arm7
  Block block;
  uint32_t readMask;
  uint32_t writeMask;

  constexpr bool seenBy(CpuId cpu) const { return (processors >> cpuIndex(cpu)) & 1; }
  constexpr uint32_t fullMask() const { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }
};

namespace register_map_detail {
constexpr uint8_t ARM9 = 1, ARM7 = 2, BOTH = 3;
}

// The table, in io_map.h's order (indexed by Reg).
inline constexpr RegisterDescriptor kRegisterTable[] = {
#define PIXITONE_REG_ENTRY(name, address, bits, processors, block, readMask, writeMask) \
  {Reg::name, #name, address, bits / 8, register_map_detail::processors, Block::block, readMask, writeMask},
    PIXITONE_REGISTERS(PIXITONE_REG_ENTRY)
#undef PIXITONE_REG_ENTRY
};
static_assert(std::size(kRegisterTable) == static_cast<std::size_t>(Reg::Count));
// The programs name registers by their place in the same map.
static_assert(static_cast<int>(ds_io::REGISTER_COUNT) == static_cast<int>(Reg::Count));
static_assert(static_cast<int>(ds_io::IPCFIFORECV_INDEX) == static_cast<int>(Reg::IPCFIFORECV));

std::span<const RegisterDescriptor> registerTable();
constexpr const RegisterDescriptor& describe(Reg id) { return kRegisterTable[static_cast<std::size_t>(id)]; }

// The I/O page and the sub engine's registers, byte by byte, and the FIFO's
// receive port: the index of the register + 1, or 0 for none.
struct RegisterLookup {
  static constexpr uint32_t kIoBase = 0x04000000u;
  static constexpr uint32_t kIoBytes = 0x1100;
  static constexpr uint32_t kReceivePort = 0x04100000u;
  std::array<std::array<uint16_t, kIoBytes>, 2> io{};
  std::array<std::array<uint16_t, 4>, 2> receive{};
  // For 8-, 16- and 32-bit accesses (by width / 16: 0, 1, 2) at each byte
  // of the I/O page, aligned to the width: a register that starts there and
  // that the access covers whole, as its index + 1 in the low byte and its
  // block in the high byte, or 0.
  std::array<std::array<std::array<uint16_t, kIoBytes>, 3>, 2> whole{};
  std::array<uint16_t, 2> wholeReceive{};
};
extern const RegisterLookup kRegisterLookup;

// The register that holds the byte at address for cpu, or nullptr.
inline const RegisterDescriptor* registerAt(CpuId cpu, uint32_t address) {
  uint16_t slot = 0;
  if (address - RegisterLookup::kIoBase < RegisterLookup::kIoBytes) {
    slot = kRegisterLookup.io[cpuIndex(cpu)][address - RegisterLookup::kIoBase];
  } else if (address - RegisterLookup::kReceivePort < 4) {
    slot = kRegisterLookup.receive[cpuIndex(cpu)][address - RegisterLookup::kReceivePort];
  }
  return slot ? &kRegisterTable[slot - 1] : nullptr;
}

// A register that an access covers exactly, with its block (known from the
// table before the descriptor is read).
struct WholeRegister {
  const RegisterDescriptor* reg;
  Block block;
};

// The register that an access of width bits (8, 16 or 32) at an address of
// the I/O page or the receive port, aligned down to the width, covers
// exactly (its address and size); reg is nullptr when there is none.
inline WholeRegister wholeRegisterAt(CpuId cpu, uint32_t address, unsigned width) {
  if (width != 8 && width != 16 && width != 32) [[unlikely]] {
    return {nullptr, Block::Display};
  }
  const uint32_t aligned = address & ~(width / 8 - 1);
  const uint32_t offset = aligned - RegisterLookup::kIoBase;
  unsigned entry = 0;
  if (offset < RegisterLookup::kIoBytes) [[likely]] {
    entry = kRegisterLookup.whole[cpuIndex(cpu)][width / 16][offset];
  } else if (aligned == RegisterLookup::kReceivePort && width == 32) {
    entry = kRegisterLookup.wholeReceive[cpuIndex(cpu)];
  }
  if (entry == 0) return {nullptr, Block::Display};
  return {&kRegisterTable[(entry & 0xFF) - 1], static_cast<Block>(entry >> 8)};
}

}  // namespace pixitone::host
