// The sound processor's start-up as the register trace shows it, and the
// first relay run that follows it.
#include <gtest/gtest.h>

#include <algorithm>

#include "sound_fixture.h"

namespace pixitone::testing {
namespace {

using host::CpuId;
using host::RegisterWrite;

std::vector<RegisterWrite> arm7Writes(const host::Machine& machine, bool startUp) {
  std::vector<RegisterWrite> result;
  for (const auto& write : machine.writes()) {
    bool atPowerOn = write.frame == 0 && write.line == 0;
    if (write.cpu == CpuId::Arm7 && atPowerOn == startUp) result.push_back(write);
  }
  return result;
}

std::vector<uint32_t> valuesTo(const std::vector<RegisterWrite>& writes, uint32_t address) {
  std::vector<uint32_t> values;
  for (const auto& write : writes) {
    if (write.address == address) values.push_back(write.value);
  }
  return values;
}

// Index of the first write matching `match`, or writes.size().
template <typename Match>
std::size_t firstIndex(const std::vector<RegisterWrite>& writes, Match match) {
  return std::find_if(writes.begin(), writes.end(), match) - writes.begin();
}

TEST(SoundStartup, RegistersAtTheEndOfStartUp) {
  auto machine = feedPairs({}, 1);
  std::vector<RegisterWrite> startUp = arm7Writes(*machine, true);
  ASSERT_FALSE(startUp.empty());

  // FIFO: enabled with the send queue emptied first, the receive interrupt last.
  EXPECT_EQ(valuesTo(startUp, ds_io::IPCFIFOCNT), (std::vector<uint32_t>{0x8008, 0x8400}));
  // fifoHandler's interrupt is enabled before the FIFO asks for it.
  std::size_t receiveIrq =
      firstIndex(startUp, [](const RegisterWrite& w) { return w.address == ds_io::IPCFIFOCNT && w.value == 0x8400; });
  std::size_t fifoEnable =
      firstIndex(startUp, [](const RegisterWrite& w) { return w.address == ds_io::IE && (w.value & 0x40000u); });
  EXPECT_LT(fifoEnable, receiveIrq);

  // DISPSTAT: the trigger at 80 before the VCount interrupt is enabled; at the
  // end the vertical-blank and VCount enables (bits 3, 5) and the trigger 80.
  std::vector<uint32_t> status = valuesTo(startUp, ds_io::DISPSTAT);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back() & 0xFFF8u, 0x5028u) << std::hex << status.back();
  std::size_t trigger80 =
      firstIndex(startUp, [](const RegisterWrite& w) { return w.address == ds_io::DISPSTAT && (w.value >> 8) == 80; });
  std::size_t vcountEnable =
      firstIndex(startUp, [](const RegisterWrite& w) { return w.address == ds_io::IE && (w.value & 0x4u); });
  EXPECT_LT(trigger80, vcountEnable);
  EXPECT_LT(vcountEnable, startUp.size());

  // Master sound control last: enabled, master volume 100; no channel set up.
  EXPECT_EQ(startUp.back().address, ds_io::SOUNDCNT);
  EXPECT_EQ(startUp.back().width, 16u);
  EXPECT_EQ(startUp.back().value, 0x8064u);
  EXPECT_EQ(valuesTo(startUp, ds_io::SOUNDCNT).size(), 1u);
  for (const auto& write : startUp) {
    EXPECT_FALSE(write.address >= ds_io::SOUND0CNT && write.address < ds_io::SOUNDCNT)
        << "channel register 0x" << std::hex << write.address << " written at start-up";
  }

  host::InterruptController interrupts = machine->interruptState(CpuId::Arm7);
  EXPECT_EQ(interrupts.ie(), 0x40005u);
  EXPECT_EQ(interrupts.ime(), 1u);
}

// The first three steps, in this order: the FIFO enabled with its send queue
// emptied, the clock chip's reset (its port's writes), the interrupt
// dispatcher (IME off, IE and IF cleared, IME on).
TEST(SoundStartup, FifoFirstThenTheClockThenTheInterruptDispatcher) {
  auto machine = feedPairs({}, 1);
  std::vector<RegisterWrite> startUp = arm7Writes(*machine, true);
  // The stand-in for the console's start-up code writes the power control
  // first; then main begins.
  ASSERT_GE(startUp.size(), 2u);
  EXPECT_EQ(startUp[0].address, ds_io::POWCNT);
  EXPECT_EQ(startUp[1].address, ds_io::IPCFIFOCNT);
  EXPECT_EQ(startUp[1].value, 0x8008u);
  auto isClock = [](const RegisterWrite& w) { return w.address == ds_io::RTC; };
  std::size_t firstClock = firstIndex(startUp, isClock);
  std::size_t lastClock =
      startUp.size() - 1 - (std::find_if(startUp.rbegin(), startUp.rend(), isClock) - startUp.rbegin());
  std::size_t firstIme = firstIndex(startUp, [](const RegisterWrite& w) { return w.address == ds_io::IME; });
  std::size_t firstIe = firstIndex(startUp, [](const RegisterWrite& w) { return w.address == ds_io::IE; });
  ASSERT_LT(firstClock, startUp.size()) << "the clock chip was not reset";
  ASSERT_LT(firstIme, startUp.size());
  EXPECT_EQ(firstClock, 2u) << "the clock's reset follows the FIFO set-up";
  EXPECT_LT(lastClock, firstIme) << "the clock's reset ends before the dispatcher starts";
  EXPECT_EQ(startUp[firstIme].value, 0u) << "the dispatcher begins with the master enable off";
  EXPECT_LT(firstIme, firstIe);
  EXPECT_EQ(startUp[firstIe].value, 0u);
}

TEST(SoundStartup, FirstRelayRunIsAtLine80OfFrame0) {
  auto machine = feedPairs({}, 1);
  std::vector<RegisterWrite> later = arm7Writes(*machine, false);
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(later.front().frame, 0u);
  EXPECT_EQ(later.front().line, 80u) << "first activity after start-up";

  // The run ends by programming the next trigger: 130, as a run with
  // vcount 80 does, and within its scanline.
  std::size_t first = firstIndex(later, [](const RegisterWrite& w) { return w.address == ds_io::DISPSTAT; });
  ASSERT_LT(first, later.size());
  EXPECT_EQ(later[first].value >> 8, 130u);
  EXPECT_EQ(later[first].frame, 0u);
  EXPECT_EQ(later[first].line, 80u) << "the first run's trigger write";
}

}  // namespace
}  // namespace pixitone::testing
