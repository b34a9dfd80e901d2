// Drives the clock chip model through its port, by hand and through the
// platform's rtcReset.
#include "real_time_clock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "host_bus.h"
#include "io_map.h"
#include "rtc.h"

namespace {

using pixitone::host::Rtc;

constexpr uint32_t kRtcPort = 0x04000138;
constexpr uint8_t kData = 0x01, kClock = 0x02, kSelect = 0x04;
constexpr uint8_t kDataDriven = 0x10, kClockDriven = 0x20, kSelectDriven = 0x40;

Rtc* busRtc = nullptr;
std::vector<uint16_t> portWrites;
int foreignAccesses = 0;

// Bit-bangs the chip as a program would, optionally sending the command
// MSB first (the order the chip does not use) or stopping early.
class SerialMaster {
 public:
  explicit SerialMaster(Rtc& rtc) : rtc_(rtc) {}
  void begin() {
    rtc_.write(kSelectDriven | kClockDriven | kClock);
    rtc_.write(kSelectDriven | kClockDriven | kClock | kSelect);
  }
  void end() { rtc_.write(kSelectDriven | kClockDriven | kClock); }
  void writeBits(uint8_t value, int bits = 8, bool msbFirst = false) {
    const uint8_t lines = kSelectDriven | kClockDriven | kDataDriven | kSelect;
    for (int i = 0; i < bits; i++) {
      int bit = msbFirst ? 7 - i : i;
      uint8_t data = (value >> bit) & 1;
      rtc_.write(lines | data);
      rtc_.write(lines | data | kClock);
    }
  }
  uint8_t readByte() {
    const uint8_t lines = kSelectDriven | kClockDriven | kSelect;
    uint8_t value = 0;
    for (int bit = 0; bit < 8; bit++) {
      rtc_.write(lines);
      rtc_.write(lines | kClock);
      value |= (rtc_.read() & kData) << bit;
    }
    return value;
  }

 private:
  Rtc& rtc_;
};

}  // namespace

// The simulated bus of this test: only the clock port exists.
static uint32_t busRead(uint32_t address, unsigned width) {
  if ((address & ~1u) == kRtcPort && busRtc != nullptr) {
    uint16_t value = busRtc->read();
    return width == 8 ? (address & 1 ? value >> 8 : value & 0xFF) : value;
  }
  foreignAccesses++;
  return 0;
}

static void busWrite(uint32_t address, unsigned width, uint32_t value) {
  if (address == kRtcPort && busRtc != nullptr) {
    uint16_t merged =
        width == 8 ? static_cast<uint16_t>((busRtc->read() & 0xFF00) | (value & 0xFF)) : static_cast<uint16_t>(value);
    portWrites.push_back(merged);
    busRtc->write(merged);
    return;
  }
  foreignAccesses++;
}

uint32_t hostBusRead8(uint32_t address) { return busRead(address, 8); }
uint32_t hostBusRead16(uint32_t address) { return busRead(address, 16); }
uint32_t hostBusRead32(uint32_t address) { return busRead(address, 32); }
void hostBusWrite8(uint32_t address, uint32_t value) { busWrite(address, 8, value); }
void hostBusWrite16(uint32_t address, uint32_t value) { busWrite(address, 16, value); }
void hostBusWrite32(uint32_t address, uint32_t value) { busWrite(address, 32, value); }
// A register by its name: the access of its width at its address.
struct NamedRegister {
  uint32_t address;
  unsigned width;
};
static constexpr NamedRegister kNamedRegisters[] = {
#define PIXITONE_TEST_REGISTER(name, address, bits, processors, block, readMask, writeMask) {address, bits},
    PIXITONE_REGISTERS(PIXITONE_TEST_REGISTER)
#undef PIXITONE_TEST_REGISTER
};
template <std::size_t Index>
static uint32_t namedRead(void*) {
  return busRead(kNamedRegisters[Index].address, kNamedRegisters[Index].width);
}
template <std::size_t Index>
static void namedWrite(void*, uint32_t value) {
  busWrite(kNamedRegisters[Index].address, kNamedRegisters[Index].width, value);
}
template <std::size_t... Index>
static constexpr std::array<HostRegisterEntry, sizeof...(Index)> namedEntries(std::index_sequence<Index...>) {
  return {{{&namedRead<Index>, &namedWrite<Index>}...}};
}
static constexpr auto kNamedEntries = namedEntries(std::make_index_sequence<std::size(kNamedRegisters)>());
HostCpuBus hostAttachedBus = [] {
  HostCpuBus bus{};
  bus.registers = kNamedEntries.data();
  return bus;
}();
void* hostMemoryPointer(uint32_t) { return nullptr; }
void hostHalt() {}

namespace {

struct ResetCase {
  const char* name;
  bool powerLost;
  bool expectReset;
  uint8_t statusAfter;  // status register 1 as read afterwards
};

class RtcResetTest : public ::testing::TestWithParam<ResetCase> {};

TEST_P(RtcResetTest, ResetsOnlyAfterPowerLoss) {
  const ResetCase& c = GetParam();
  Rtc rtc(c.powerLost);
  busRtc = &rtc;
  portWrites.clear();
  foreignAccesses = 0;
  rtcReset();
  busRtc = nullptr;

  EXPECT_EQ(rtc.resetCommandSeen(), c.expectReset);
  EXPECT_EQ(foreignAccesses, 0) << "rtcReset touched another register";
  ASSERT_FALSE(portWrites.empty());
  // The clock and select lines are driven on every write, and the
  // transaction ends with chip-select low.
  for (uint16_t value : portWrites) {
    EXPECT_EQ(value & (kClockDriven | kSelectDriven), kClockDriven | kSelectDriven) << std::hex << value;
  }
  EXPECT_EQ(portWrites.back() & kSelect, 0);

  SerialMaster master(rtc);
  master.begin();
  master.writeBits(0x86);
  EXPECT_EQ(master.readByte(), c.statusAfter);
  master.end();
}

INSTANTIATE_TEST_SUITE_P(Cases, RtcResetTest,
                         ::testing::Values(ResetCase{"battery_kept", false, false, 0x02},
                                           ResetCase{"power_lost", true, true, 0x02}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Hand-made sequences: what the chip answers and whether it resets.
struct SequenceCase {
  const char* name;
  bool powerLost;
  void (*run)(SerialMaster&, std::vector<int>& reads);
  std::vector<int> expectedReads;
  bool expectReset;
};

class RtcSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(RtcSequenceTest, Answers) {
  const SequenceCase& c = GetParam();
  Rtc rtc(c.powerLost);
  SerialMaster master(rtc);
  std::vector<int> reads;
  c.run(master, reads);
  EXPECT_EQ(reads, c.expectedReads);
  EXPECT_EQ(rtc.resetCommandSeen(), c.expectReset);
}

// Status register 1 read in a transaction of its own.
void readStatus1(SerialMaster& m, std::vector<int>& reads) {
  m.begin();
  m.writeBits(0x86);
  reads.push_back(m.readByte());
  m.end();
}

void readStatusTwice(SerialMaster& m, std::vector<int>& reads) {
  readStatus1(m, reads);
  readStatus1(m, reads);
}

void resetWithCommandMsbFirst(SerialMaster& m, std::vector<int>& reads) {
  m.begin();
  m.writeBits(0x06, 8, true);  // reversed: the fixed code no longer matches
  m.writeBits(0x03);
  m.end();
  readStatus1(m, reads);
}

void resetCutShort(SerialMaster& m, std::vector<int>& reads) {
  m.begin();
  m.writeBits(0x06);
  m.writeBits(0x03, 5);  // chip-select drops before the byte is complete
  m.end();
  readStatus1(m, reads);
}

void resetProperly(SerialMaster& m, std::vector<int>& reads) {
  m.begin();
  m.writeBits(0x06);
  m.writeBits(0x03);
  m.end();
  readStatus1(m, reads);
}

void freeRegisterRoundTrip(SerialMaster& m, std::vector<int>& reads) {
  m.begin();
  m.writeBits(0x76);  // register 7, write
  m.writeBits(0xA5);
  m.end();
  m.begin();
  m.writeBits(0xF6);  // register 7, read
  reads.push_back(m.readByte());
  m.end();
}

void statusWriteWithoutReset(SerialMaster& m, std::vector<int>& reads) {
  m.begin();
  m.writeBits(0x06);
  m.writeBits(0x0C);  // general-purpose bits only, 12-hour mode
  m.end();
  readStatus1(m, reads);
}

INSTANTIATE_TEST_SUITE_P(Cases, RtcSequenceTest,
                         ::testing::Values(
                             // Power flags (bits 7 and 6) are cleared by the first read.
                             SequenceCase{"power_flags_clear_on_read", true, readStatusTwice, {0xC0, 0x00}, false},
                             SequenceCase{"status_kept_battery", false, readStatusTwice, {0x02, 0x02}, false},
                             SequenceCase{"msb_first_command_ignored", true, resetWithCommandMsbFirst, {0xC0}, false},
                             SequenceCase{"cut_short_write_ignored", true, resetCutShort, {0xC0}, false},
                             SequenceCase{"reset_clears_flags", true, resetProperly, {0x02}, true},
                             SequenceCase{"free_register_round_trip", false, freeRegisterRoundTrip, {0xA5}, false},
                             SequenceCase{"status_write_without_reset", false, statusWriteWithoutReset, {0x0C}, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RtcPort, UpperByteReadsZeroAndDirectionsReadBack) {
  Rtc rtc;
  rtc.write(0xFF77);
  EXPECT_EQ(rtc.read(), 0x0077);
}

}  // namespace
