// The register map as the simulated machine uses it: one descriptor per
// register of io_map.h, and the lookup from a byte's address to the
// register that holds it, per processor.
#pragma once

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

  bool seenBy(CpuId cpu) const { return (processors >> cpuIndex(cpu)) & 1; }
  uint32_t fullMask() const { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }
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
// The register that holds the byte at address for cpu, or nullptr.
const RegisterDescriptor* registerAt(CpuId cpu, uint32_t address);

}  // namespace pixitone::host
