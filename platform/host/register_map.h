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

}  // namespace pixitone::host
