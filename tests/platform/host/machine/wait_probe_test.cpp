// Wait idioms and runaways: every probe program either gets what it waits
// for at the scanline it happens, or is stopped by the watchdog with a
// message naming the processor, frame, line and last address.
#include <gtest/gtest.h>

#include <optional>

#include "machine_fixture.h"

namespace pixitone::testing {
namespace {

using host::CpuId;

constexpr uint32_t kDone = 0xD0000000u;
constexpr auto kShortWatchdog = std::chrono::milliseconds(400);

enum class Outcome { Completes, Watchdog, Stalled };

struct ProbeCase {
  const char* name;
  const char* arm9;
  const char* arm7;
  std::optional<std::pair<uint32_t, uint16_t>> pressAt;  // frame, button
  Outcome outcome;
  uint32_t doneFrame;         // Completes: the frame the wait ends in
  std::vector<uint32_t> log;  // Completes: the probe's whole log by then
  const char* message;        // Watchdog, Stalled: what the report says
};

std::unique_ptr<host::Machine> bootProbe(const ProbeCase& probe) {
  host::MachineConfig config;
  config.arm9 = host::ProgramImage::fromFile(builtProgram(probe.arm9));
  config.arm7 = host::ProgramImage::fromFile(builtProgram(probe.arm7));
  config.recordWrites = false;
  config.watchdogLimit = kShortWatchdog;
  return std::make_unique<host::Machine>(config);
}

// Runs frame by frame; returns the frame in which the probe logged its
// first entry ending in kDone, or nullopt after `frames`.
std::optional<uint32_t> runUntilDone(host::Machine& machine, const ProbeCase& probe, uint32_t frames) {
  for (uint32_t frame = 0; frame < frames; frame++) {
    if (probe.pressAt && probe.pressAt->first == frame) {
      host::InputState input;
      input.buttons = probe.pressAt->second;
      machine.setInput(input);
    }
    machine.runFrame();
    std::vector<uint32_t> log = probeLog(machine);
    for (uint32_t entry : log) {
      if ((entry & 0xF0000000u) == kDone && entry == log.back()) return frame;
    }
  }
  return std::nullopt;
}

TEST(WaitProbes, EveryIdiomCompletesOrIsStoppedWithAClearMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ProbeCase cases[] = {
      {"key wait on KEYINPUT",
       "test_key_wait_arm9",
       "test_idle_arm7",
       {{5, host::kButtonA}},
       Outcome::Completes,
       5,
       {kDone | 0},
       ""},
      {"wait on EXTKEYIN",
       "test_idle_arm9",
       "test_extkey_wait_arm7",
       {{3, host::kButtonX}},
       Outcome::Completes,
       3,
       {kDone | 0},
       ""},
      {"VCOUNT wait, twice",
       "test_vcount_wait_arm9",
       "test_idle_arm7",
       {},
       Outcome::Completes,
       1,
       {0x10000000u | 100, kDone | 100},
       ""},
      {"IPC sync wait", "test_sync_wait_arm9", "test_sync_set_arm7", {}, Outcome::Completes, 0, {kDone | 50}, ""},
      {"FIFO wait",
       "test_fifo_wait_arm9",
       "test_fifo_send_arm7",
       {},
       Outcome::Completes,
       1,
       {0x1234ABCDu, kDone | 120},
       ""},
      {"main-RAM flag set by an interrupt handler",
       "test_ram_flag_irq_arm9",
       "test_idle_arm7",
       {},
       Outcome::Watchdog,
       0,
       {},
       "arm9 made no progress at frame 0, line 0 \\(last address "
       "0x0[0-9A-F]+\\)"},
      {"main-RAM flag set by the other processor",
       "test_ram_flag_arm9",
       "test_ram_flag_arm7",
       {},
       Outcome::Watchdog,
       0,
       {},
       "arm9 made no progress at frame 0, line 0 \\(last address "
       "0x0[0-9A-F]+\\)"},
      {"pure compute loop",
       "test_compute_arm9",
       "test_idle_arm7",
       {},
       Outcome::Watchdog,
       0,
       {},
       "arm9 made no progress at frame 0, line 0 \\(last address "
       "0x04000304\\)"},
      {"write-only loop",
       "test_write_loop_arm9",
       "test_idle_arm7",
       {},
       Outcome::Stalled,
       0,
       {},
       "arm9 made no progress at frame 0, line 0 (last address 0x04000208)"},
  };
  for (const ProbeCase& probe : cases) {
    SCOPED_TRACE(probe.name);
    switch (probe.outcome) {
      case Outcome::Completes: {
        auto machine = bootProbe(probe);
        std::optional<uint32_t> done = runUntilDone(*machine, probe, probe.doneFrame + 3);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(*done, probe.doneFrame);
        EXPECT_EQ(probeLog(*machine), probe.log);
        break;
      }
      case Outcome::Watchdog:
        // The loop never returns to the machine: the process ends.
        EXPECT_EXIT(
            {
              auto machine = bootProbe(probe);
              runUntilDone(*machine, probe, 3);
            },
            ::testing::ExitedWithCode(1), probe.message);
        break;
      case Outcome::Stalled: {
        auto machine = bootProbe(probe);
        try {
          runUntilDone(*machine, probe, 3);
          ADD_FAILURE() << "the runaway was not stopped";
        } catch (const host::MachineStalled& stall) {
          EXPECT_STREQ(stall.what(), probe.message);
          EXPECT_EQ(stall.cpu(), CpuId::Arm9);
          EXPECT_EQ(stall.frame(), 0u);
          EXPECT_EQ(stall.line(), 0);
          EXPECT_EQ(stall.lastAddress(), 0x04000208u);
        }
        // A stalled machine stays stopped.
        EXPECT_THROW(machine->runFrame(), host::MachineStalled);
        break;
      }
    }
  }
}

}  // namespace
}  // namespace pixitone::testing
