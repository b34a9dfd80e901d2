// The bus sends an access that covers one whole register straight to its
// block and decodes every other access byte lane by byte lane. The table
// that picks the first kind must agree, for every processor, width and
// address, with the byte-lane decode: the same register in every lane,
// starting at the aligned address and exactly as wide as the access.
#include <gtest/gtest.h>

#include "register_map.h"

namespace pixitone::host {
namespace {

const RegisterDescriptor* wholeByLanes(CpuId cpu, uint32_t address, unsigned width) {
  const unsigned bytes = width / 8;
  const uint32_t aligned = address & ~(bytes - 1);
  const RegisterDescriptor* first = registerAt(cpu, aligned);
  if (first == nullptr || first->address != aligned || first->bytes != bytes) return nullptr;
  for (unsigned lane = 1; lane < bytes; lane++) {
    if (registerAt(cpu, aligned + lane) != first) return nullptr;
  }
  return first;
}

TEST(RegisterLookup, WholeRegisterTableAgreesWithTheByteLaneDecodeEverywhere) {
  // The I/O page, the receive port and a little around both, including the
  // bytes just past the page's end.
  const uint32_t ranges[][2] = {{RegisterLookup::kIoBase - 8, RegisterLookup::kIoBase + RegisterLookup::kIoBytes + 8},
                                {RegisterLookup::kReceivePort - 8, RegisterLookup::kReceivePort + 8}};
  int whole = 0;
  for (CpuId cpu : {CpuId::Arm9, CpuId::Arm7}) {
    for (unsigned width : {8u, 16u, 32u}) {
      for (const auto& range : ranges) {
        for (uint32_t address = range[0]; address < range[1]; address++) {
          const RegisterDescriptor* expected = wholeByLanes(cpu, address, width);
          const WholeRegister found = wholeRegisterAt(cpu, address, width);
          ASSERT_EQ(found.reg, expected) << cpuName(cpu) << " " << width << "-bit at 0x" << std::hex << address;
          if (expected != nullptr) {
            ASSERT_EQ(found.block, expected->block) << expected->name;
          }
          whole += expected != nullptr;
        }
      }
    }
  }
  // Each processor's registers, reached whole at every byte of their width.
  int expectedWhole = 0;
  for (const RegisterDescriptor& reg : registerTable()) {
    expectedWhole += reg.bytes * ((reg.processors & 1) + ((reg.processors >> 1) & 1));
  }
  EXPECT_EQ(whole, expectedWhole);
}

TEST(RegisterLookup, OtherWidthsAreNeverTakenWhole) {
  for (unsigned width : {0u, 4u, 24u, 64u}) {
    EXPECT_EQ(wholeRegisterAt(CpuId::Arm9, describe(Reg::IE).address, width).reg, nullptr) << width;
  }
}

}  // namespace
}  // namespace pixitone::host
