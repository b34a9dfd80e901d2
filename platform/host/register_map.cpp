#include "register_map.h"

#include <array>
#include <stdexcept>
#include <string>

namespace pixitone::host {

namespace {

const auto& kTable = kRegisterTable;

// The I/O page and the sub engine's registers, byte by byte, and the FIFO's
// receive port: the index of the register + 1, or 0 for none.
constexpr uint32_t kIoBase = 0x04000000u;
constexpr uint32_t kIoBytes = 0x1100;
constexpr uint32_t kReceivePort = 0x04100000u;

struct Lookup {
  std::array<std::array<uint16_t, kIoBytes>, 2> io{};
  std::array<std::array<uint16_t, 4>, 2> receive{};
};

Lookup buildLookup() {
  Lookup lookup;
  for (std::size_t index = 0; index < std::size(kTable); index++) {
    const RegisterDescriptor& reg = kTable[index];
    if (reg.address % reg.bytes != 0) throw std::logic_error(std::string("misaligned register ") + reg.name);
    for (int cpu = 0; cpu < 2; cpu++) {
      if (!reg.seenBy(static_cast<CpuId>(cpu))) continue;
      for (uint32_t byte = 0; byte < reg.bytes; byte++) {
        uint32_t address = reg.address + byte;
        uint16_t* slot = nullptr;
        if (address >= kIoBase && address < kIoBase + kIoBytes) {
          slot = &lookup.io[cpu][address - kIoBase];
        } else if (address >= kReceivePort && address < kReceivePort + 4) {
          slot = &lookup.receive[cpu][address - kReceivePort];
        } else {
          throw std::logic_error(std::string("register outside the decoded pages: ") + reg.name);
        }
        if (*slot != 0) throw std::logic_error(std::string("registers overlap at ") + reg.name);
        *slot = static_cast<uint16_t>(index + 1);
      }
    }
  }
  return lookup;
}

const Lookup& lookup() {
  static const Lookup table = buildLookup();
  return table;
}

}  // namespace

std::span<const RegisterDescriptor> registerTable() { return kTable; }

const RegisterDescriptor* registerAt(CpuId cpu, uint32_t address) {
  const Lookup& table = lookup();
  uint16_t slot = 0;
  if (address - kIoBase < kIoBytes) {
    slot = table.io[cpuIndex(cpu)][address - kIoBase];
  } else if (address - kReceivePort < 4) {
    slot = table.receive[cpuIndex(cpu)][address - kReceivePort];
  }
  return slot ? &kTable[slot - 1] : nullptr;
}

}  // namespace pixitone::host
