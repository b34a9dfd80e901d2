// 8-, 16- and 32-bit reads and writes at each byte lane of the interrupt
// registers, the display status, the IPC FIFO and a sound channel, as the
// hardware documentation (GBATEK) describes them: the I/O bus decodes byte
// lanes, a write changes only the bytes it covers, write-only registers
// read 0, read-only bits ignore writes, IF clears the bits written as 1,
// and the FIFO ports move whole words only.
#include <gtest/gtest.h>

#include "io_map.h"
#include "machine_fixture.h"

namespace pixitone::testing {
namespace {

using host::CpuId;

struct Access {
  bool write;
  unsigned width;
  uint32_t address;
  uint32_t value = 0;
};
Access W(unsigned width, uint32_t address, uint32_t value) { return {true, width, address, value}; }
Access R(unsigned width, uint32_t address) { return {false, width, address}; }

struct WidthCase {
  const char* name;
  CpuId cpu;
  std::vector<Access> accesses;
  std::vector<uint32_t> reads;  // what each read returns, in order
};

std::vector<uint32_t> runAccesses(CpuId cpu, const std::vector<Access>& accesses) {
  auto machine = cpu == CpuId::Arm9 ? bootMachine("test_bus_probe_arm9", "test_idle_arm7", false)
                                    : bootMachine("test_idle_arm9", "test_bus_probe_arm7", false);
  constexpr uint32_t kScript = TEST_MAILBOX_ADDRESS;  // the bus probe's script
  pokeWord(*machine, kScript, static_cast<uint32_t>(accesses.size()));
  for (std::size_t i = 0; i < accesses.size(); i++) {
    const Access& access = accesses[i];
    uint32_t at = kScript + 4 + 16 * static_cast<uint32_t>(i);
    pokeWord(*machine, at, access.write ? 1 : 0);
    pokeWord(*machine, at + 4, access.width);
    pokeWord(*machine, at + 8, access.address);
    pokeWord(*machine, at + 12, access.value);
  }
  machine->runFrame();
  return probeLog(*machine);
}

TEST(BusWidths, EveryLaneOfEveryWidthActsAsTheHardwareDocuments) {
  using namespace ds_io;
  const WidthCase cases[] = {
      {"IE: a word written, read back by byte, half and word; one byte "
       "rewritten",
       CpuId::Arm9,
       {W(32, IE, 0x00040001), R(8, IE), R(8, IE + 1), R(8, IE + 2), R(8, IE + 3), R(16, IE), R(16, IE + 2),
        W(8, IE + 3, 0xFF), W(16, IE, 0x0008), R(32, IE)},
       {0x01, 0x00, 0x04, 0x00, 0x0001, 0x0004, 0xFF040008}},
      {"IF: set by enabling the FIFO's send-empty request; cleared only by 1s "
       "in the lane that holds them",
       CpuId::Arm9,
       {W(16, IPCFIFOCNT, 0x8004), R(32, IF), R(8, IF + 2), W(16, IF, 0xFFFF), R(32, IF), W(8, IF + 3, 0xFF), R(32, IF),
        W(16, IF + 2, 0x0002), R(32, IF)},
       {0x00020000, 0x02, 0x00020000, 0x00020000, 0x00000000}},
      {"IME: only bit 0 exists, in the lowest lane",
       CpuId::Arm7,
       {W(8, IME, 0x01), R(32, IME), W(8, IME + 1, 0xFF), R(32, IME), R(16, IME + 2), W(16, IME, 0xFFFE), R(8, IME)},
       {0x00000001, 0x00000001, 0x0000, 0x00}},
      {"DISPSTAT: status bits 0-2 read-only, VCount setting in the upper byte, "
       "VCOUNT in the upper half of the word",
       CpuId::Arm9,
       {W(16, DISPSTAT, 0x6438 | 0x0007), R(16, DISPSTAT), W(8, DISPSTAT + 1, 0x00), R(16, DISPSTAT), R(8, DISPSTAT),
        R(8, DISPSTAT + 1), R(32, DISPSTAT), W(32, DISPSTAT, 0x01230080), R(16, DISPSTAT), R(16, VCOUNT)},
       // Line 0 of frame 0: with the VCount setting 0 the match bit shows.
       {0x6438, 0x003C, 0x3C, 0x00, 0x0000003C, 0x0080, 0x0000}},
      {"IPCFIFOCNT, IPCFIFOSEND, IPCFIFORECV: control by byte; the ports move "
       "whole words only",
       CpuId::Arm9,
       {W(8, IPCFIFOCNT + 1, 0x80), R(16, IPCFIFOCNT), R(8, IPCFIFOCNT + 1), W(16, IPCFIFOSEND, 0x1234),
        W(8, IPCFIFOSEND + 3, 0x56), R(16, IPCFIFOCNT), W(32, IPCFIFOSEND, 0xCAFEF00D), R(16, IPCFIFOCNT),
        R(32, IPCFIFOSEND), R(16, IPCFIFORECV), R(16, IPCFIFOCNT), R(32, IPCFIFORECV), R(16, IPCFIFOCNT),
        W(8, IPCFIFOCNT + 1, 0xC0), R(16, IPCFIFOCNT)},
       {0x8101, 0x81,
        0x8101,              // neither narrow write queued a word
        0x8100,              // the word did
        0x00000000,          // the send port is write-only
        0x0000, 0x8100,      // a narrow read takes nothing and is no error
        0x00000000, 0xC100,  // a word read of an empty queue is
        0x8100}},            // writing 1 to the error bit acknowledges it
      {"SOUND8CNT, SOUND8TMR, SOUND8SAD: control masked and readable by lane; "
       "timer and source write-only",
       CpuId::Arm7,
       {W(32, SOUND8CNT, 0x7FFFFFFF), R(32, SOUND8CNT), W(8, SOUND8CNT + 3, 0x00), R(32, SOUND8CNT),
        R(16, SOUND8CNT + 2), R(8, SOUND8CNT + 1), W(16, SOUND8CNT, 0x0040), R(32, SOUND8CNT), W(16, SOUND8TMR, 0xF000),
        R(16, SOUND8TMR), R(8, SOUND8TMR + 1), W(32, SOUND8SAD, 0x02001234), R(32, SOUND8SAD)},
       {0x7F7F837F, 0x007F837F, 0x007F, 0x83, 0x007F0040, 0x0000, 0x00, 0x00000000}},
  };
  for (const WidthCase& c : cases) {
    EXPECT_EQ(runAccesses(c.cpu, c.accesses), c.reads) << c.name;
  }
}

}  // namespace
}  // namespace pixitone::testing
