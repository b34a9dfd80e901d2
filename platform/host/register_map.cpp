/*
 * Expands the register table at compile time into per-processor arrays indexed by byte address, so
 * that finding a register at run time is an array read instead of a search. Each slot holds the
 * table index plus one, which leaves 0 free to mean no register; the lookups in the header
 * subtract the one again.
 */
#include "register_map.h"

namespace pixitone::host {

namespace {

// Built when the program is compiled: a misaligned, misplaced or overlapping
// entry in io_map.h stops the build.
constexpr RegisterLookup buildLookup() {
  RegisterLookup lookup;
  for (std::size_t index = 0; index < std::size(kRegisterTable); index++) {
    const RegisterDescriptor& reg = kRegisterTable[index];
    if (reg.address % reg.bytes != 0) throw "misaligned register in io_map.h";
    for (int cpu = 0; cpu < 2; cpu++) {
      if (!reg.seenBy(static_cast<CpuId>(cpu))) continue;
      for (uint32_t byte = 0; byte < reg.bytes; byte++) {
        uint32_t address = reg.address + byte;
        uint16_t* slot = nullptr;
        // Unsigned subtraction wraps for an address below the base, so one comparison checks both
        // ends of the range.
        if (address - RegisterLookup::kIoBase < RegisterLookup::kIoBytes) {
          slot = &lookup.io[cpu][address - RegisterLookup::kIoBase];
        } else if (address - RegisterLookup::kReceivePort < 4) {
          slot = &lookup.receive[cpu][address - RegisterLookup::kReceivePort];
        } else {
          throw "register outside the decoded pages in io_map.h";
        }
        // Slots are kept per processor, so two registers may share an address if no processor sees
        // both.
        if (*slot != 0) throw "registers overlap in io_map.h";
        *slot = static_cast<uint16_t>(index + 1);
      }
      // The index plus one must fit the low byte of the entry built below, whose high byte is the
      // block.
      if (index + 1 > 0xFF) throw "too many registers in io_map.h for the whole-register table";
      if ((reg.readMask & ~reg.fullMask()) != 0) throw "a read mask wider than its register in io_map.h";
      const auto entry = static_cast<uint16_t>(static_cast<unsigned>(reg.block) << 8 | (index + 1));
      const uint32_t offset = reg.address - RegisterLookup::kIoBase;
      if (offset < RegisterLookup::kIoBytes) {
        // The middle index is 0, 1 or 2 for 1, 2 or 4 bytes (8/16, 16/16, 32/16), matching width /
        // 16 in wholeRegisterAt.
        lookup.whole[cpu][8 * reg.bytes / 16][offset] = entry;
      } else if (reg.address == RegisterLookup::kReceivePort && reg.bytes == 4) {
        lookup.wholeReceive[cpu] = entry;
      }
    }
  }
  return lookup;
}

}  // namespace

constinit const RegisterLookup kRegisterLookup = buildLookup();

std::span<const RegisterDescriptor> registerTable() { return kRegisterTable; }

}  // namespace pixitone::host
