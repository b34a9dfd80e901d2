// The simulated machine driven by small test programs: FIFO, interrupts and
// the scanline clock, keys and touch, the console, determinism.
#include <gtest/gtest.h>

#include <algorithm>

#include "fifo_pairs.h"
#include "machine_fixture.h"

namespace pixitone::testing {
namespace {

using host::CpuId;
using host::Machine;

std::vector<host::RegisterWrite> writesTo(const Machine& machine, CpuId cpu, uint32_t address) {
  std::vector<host::RegisterWrite> result;
  for (const auto& write : machine.writes()) {
    if (write.cpu == cpu && write.address == address) result.push_back(write);
  }
  return result;
}

TEST(IpcFifo, SixteenWordsFitTheSeventeenthWaitsAndNothingIsLost) {
  auto machine = bootMachine("test_fifo_flood_arm9", "test_fifo_slow_arm7");
  for (int frame = 0; frame < 24; frame++) machine->runFrame();
  auto sends = writesTo(*machine, CpuId::Arm9, ds_io::IPCFIFOSEND);
  ASSERT_EQ(sends.size(), 20u);
  for (int word = 0; word < 16; word++) {
    EXPECT_EQ(sends[word].frame, 0u) << "word " << word + 1;
    EXPECT_EQ(sends[word].line, 0u) << "word " << word + 1;
  }
  // The reader takes one word per vertical blank; each makes room for one more.
  for (int word = 16; word < 20; word++) {
    EXPECT_EQ(sends[word].frame, static_cast<uint32_t>(word - 16)) << "word " << word + 1;
    EXPECT_EQ(sends[word].line, 192u) << "word " << word + 1;
  }
  // Every word arrives once, in order; then the reader finds the queue empty.
  std::vector<uint32_t> received = probeLog(*machine);
  ASSERT_EQ(received.size(), 24u);
  for (uint32_t i = 0; i < 20; i++) EXPECT_EQ(received[i] & 0xFFFF, i + 1) << "word " << i + 1;
  EXPECT_EQ(received[20], 0x81010000u);  // enabled, receive empty, send empty
}

TEST(IpcFifo, FullAndEmptyBitsOnBothSides) {
  auto machine = bootMachine("test_fifo_flood_arm9", "test_fifo_slow_arm7");
  for (int frame = 0; frame < 24; frame++) machine->runFrame();
  std::vector<uint32_t> sender = probeLog(*machine, kSecondLog);
  ASSERT_EQ(sender.size(), 21u);
  EXPECT_EQ(sender[0], 0x8101u) << "enabled, send empty, receive empty";
  for (int words = 1; words <= 15; words++) EXPECT_EQ(sender[words], 0x8100u) << words << " queued";
  EXPECT_EQ(sender[16], 0x8102u) << "16 queued: send full";
  // The receiving side sees the same queue as full, then neither, then empty.
  std::vector<uint32_t> receiver = probeLog(*machine);
  ASSERT_GE(receiver.size(), 21u);
  EXPECT_EQ(receiver[0] >> 16, 0x8201u) << "receive full on the first take";
  EXPECT_EQ(receiver[19] >> 16, 0x8001u) << "neither full nor empty before the last word";
  EXPECT_EQ(receiver[20] >> 16, 0x8101u) << "receive empty after the last word";
}

TEST(IpcFifo, ReceiveInterruptOnlyWhenEnabledAndOneRunDrainsEverything) {
  struct Case {
    uint32_t mode;
    bool expectHandler;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}}) {
    auto machine = bootMachine("test_pairs_arm9", "test_fifo_irq_arm7");
    pokeWord(*machine, TEST_MAILBOX_ADDRESS, c.mode);
    for (int frame = 0; frame < 3; frame++) machine->runFrame();
    std::vector<uint32_t> log = probeLog(*machine);
    if (!c.expectHandler) {
      EXPECT_TRUE(log.empty()) << "mode " << c.mode;
      continue;
    }
    // One handler run per frame, each draining that frame's three words.
    std::vector<uint32_t> expected;
    for (uint32_t frame = 0; frame < 3; frame++) {
      expected.push_back(0xFFFFFFFFu);
      for (uint32_t i = 1; i <= 3; i++) expected.push_back(frame * 3 + i);
    }
    EXPECT_EQ(log, expected);
  }
}

TEST(ScanlineClock, VerticalBlankAtLine192AndVcountAtTheProgrammedLine) {
  for (uint32_t trigger : {80u, 130u}) {
    auto machine = bootMachine("test_interrupts_arm9", "test_idle_arm7");
    pokeWord(*machine, TEST_MAILBOX_ADDRESS, trigger);
    for (int frame = 0; frame < 4; frame++) machine->runFrame();
    std::vector<uint32_t> log = probeLog(*machine);
    std::vector<uint32_t> expected;
    for (int frame = 0; frame < 4; frame++) {
      expected.push_back((4u << 16) | trigger);
      expected.push_back((1u << 16) | 192u);
      expected.push_back(0xAAAA0000u | 192u);  // the wait returns once per frame
    }
    EXPECT_EQ(log, expected) << "trigger " << trigger;
    EXPECT_EQ(std::count(log.begin(), log.end(), 0xDEAD0000u), 0);
  }
}

TEST(ScanlineClock, HandlersNeverNestAndIfIsAcknowledged) {
  // A trigger on line 192 makes both interrupts due at once: the dispatcher
  // runs both handlers in one pass, one after the other.
  auto machine = bootMachine("test_interrupts_arm9", "test_idle_arm7");
  pokeWord(*machine, TEST_MAILBOX_ADDRESS, 192);
  for (int frame = 0; frame < 3; frame++) machine->runFrame();
  std::vector<uint32_t> log = probeLog(*machine);
  EXPECT_EQ(std::count(log.begin(), log.end(), 0xDEAD0000u), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), (4u << 16) | 192u), 3);
  EXPECT_EQ(std::count(log.begin(), log.end(), (1u << 16) | 192u), 3);
  EXPECT_EQ(machine->interruptState(CpuId::Arm9).flags() & 0x5u, 0u);
}

struct ButtonCase {
  uint16_t button;
  uint32_t expectedKey;
};

TEST(Keys, EveryButtonReachesTheHeldWord) {
  const ButtonCase cases[] = {
      {host::kButtonA, 0x0001},     {host::kButtonB, 0x0002},     {host::kButtonSelect, 0x0004},
      {host::kButtonStart, 0x0008}, {host::kButtonRight, 0x0010}, {host::kButtonLeft, 0x0020},
      {host::kButtonUp, 0x0040},    {host::kButtonDown, 0x0080},  {host::kButtonR, 0x0100},
      {host::kButtonL, 0x0200},     {host::kButtonX, 0x0400},     {host::kButtonY, 0x0800},
  };
  for (const ButtonCase& c : cases) {
    auto machine = bootMachine("test_keys_arm9", "test_input_arm7");
    host::InputState input;
    input.buttons = c.button;
    machine->setInput(input);
    machine->runFrame();
    machine->runFrame();
    std::vector<uint32_t> log = probeLog(*machine);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.expectedKey) << "button " << c.button;
  }
  auto machine = bootMachine("test_keys_arm9", "test_input_arm7");
  host::InputState lid;
  lid.lidClosed = true;
  machine->setInput(lid);
  machine->runFrame();
  machine->runFrame();
  EXPECT_EQ(probeLog(*machine).back(), 0x2000u);
}

TEST(Touch, APixelComesBackThroughSpiAndCalibration) {
  const std::pair<int, int> points[] = {{45, 150}, {0, 0}, {255, 191}, {14, 50}, {230, 149}, {128, 100}};
  for (auto [x, y] : points) {
    auto machine = bootMachine("test_keys_arm9", "test_input_arm7");
    host::InputState input;
    input.touching = true;
    input.touchX = x;
    input.touchY = y;
    machine->setInput(input);
    machine->runFrame();
    machine->runFrame();
    std::vector<uint32_t> log = probeLog(*machine);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], 0x1000u) << x << "," << y;
    EXPECT_EQ(log.back(), 0x80000000u | (static_cast<uint32_t>(x) << 8) | static_cast<uint32_t>(y)) << x << "," << y;
  }
}

TEST(Console, EscapesWrappingLineFeedsAndScrolling) {
  auto machine = bootMachine("test_console_arm9", "test_idle_arm7");
  machine->runFrame();
  std::array<std::string, 24> first{};
  first[0] = "first";
  first[1] = "0123456789abcdefghijklmnopqrstuv";
  first[2] = "WRAPPED";
  first[10] = "     at 10,5 42% -7 str";
  first[11] = "0123456789abcdefghijklmnopqrstuv";
  first[12] = "next";
  EXPECT_EQ(machine->consoleText(), first);

  machine->runFrame();
  std::array<std::string, 24> second{};
  second[3] = "   *";  // CLEARED and two more rows scrolled away
  second[20] = "row22";
  second[21] = "row23";
  second[22] = "row24";
  EXPECT_EQ(machine->consoleText(), second);

  machine->runFrame();
  std::array<std::string, 24> third{};
  third[21] = "  third";
  EXPECT_EQ(machine->consoleText(), third);
}

TEST(Console, WhiteTextOnTheUpperScreen) {
  auto machine = bootMachine("test_console_arm9", "test_idle_arm7");
  machine->runFrame();
  machine->runFrame();
  host::Screens screens = machine->screens();
  // Row 3, column 3 holds '*': some of its pixels are white, the rest black.
  int white = 0, other = 0;
  for (int y = 24; y < 32; y++) {
    for (int x = 24; x < 32; x++) {
      uint16_t pixel = screens.upper[y * 256 + x];
      if (pixel == 0x7FFF)
        white++;
      else if (pixel != 0)
        other++;
    }
  }
  EXPECT_GT(white, 4);
  EXPECT_EQ(other, 0);
  // The main engine's display is off (display mode 0): a white screen.
  EXPECT_TRUE(std::all_of(screens.lower.begin(), screens.lower.end(), [](uint16_t p) { return p == 0x7FFF; }));
}

TEST(Machine, EveryBootStartsFromZeroedState) {
  for (int boot = 0; boot < 3; boot++) {
    auto machine = bootMachine("test_pairs_arm9", "test_fifo_irq_arm7");
    pokeWord(*machine, TEST_MAILBOX_ADDRESS, 1);
    machine->runFrame();
    // The sender's word counter is a local of main, the log a fresh RAM block.
    EXPECT_EQ(probeLog(*machine), (std::vector<uint32_t>{0xFFFFFFFFu, 1, 2, 3})) << "boot " << boot;
  }
}

// A power cycle is a fresh boot: the instrument, run again with the same
// input, sends the same pairs, makes the same register writes, the same
// screens and the same sound as on a machine just made.
TEST(Machine, PowerCycleIsAFreshBoot) {
  auto play = [](Machine& machine) {
    for (int frame = 0; frame < 40; frame++) {
      host::InputState input;
      input.touching = frame >= 5 && frame < 30;
      input.touchX = 45;
      input.touchY = 150;
      input.buttons = frame >= 10 && frame < 12 ? host::kButtonL : 0;
      machine.setInput(input);
      machine.runFrame();
    }
  };
  auto fresh = bootMachine("arm9", "arm7");
  FifoPairing freshPairs(*fresh);
  play(*fresh);
  auto cycled = bootMachine("arm9", "arm7");
  FifoPairing cycledPairs(*cycled);
  play(*cycled);
  cycled->takeAudio();
  cycled->powerCycle();
  cycledPairs.reset();
  EXPECT_EQ(cycled->frame(), 0u);
  EXPECT_TRUE(cycled->writes().empty());
  EXPECT_TRUE(cycled->audio().empty());
  play(*cycled);
  ASSERT_EQ(cycledPairs.pairs().size(), freshPairs.pairs().size());
  for (std::size_t i = 0; i < freshPairs.pairs().size(); i++) {
    const auto& a = cycledPairs.pairs()[i];
    const auto& b = freshPairs.pairs()[i];
    EXPECT_TRUE(a.frame == b.frame && a.code == b.code && a.content == b.content) << "pair " << i;
  }
  ASSERT_EQ(cycled->writes().size(), fresh->writes().size());
  for (std::size_t i = 0; i < fresh->writes().size(); i++) {
    const auto& a = cycled->writes()[i];
    const auto& b = fresh->writes()[i];
    EXPECT_TRUE(a.frame == b.frame && a.line == b.line && a.cpu == b.cpu && a.address == b.address &&
                a.width == b.width && a.value == b.value)
        << "write " << i;
  }
  EXPECT_EQ(cycled->screens().upper, fresh->screens().upper);
  EXPECT_EQ(cycled->screens().lower, fresh->screens().lower);
  EXPECT_EQ(cycled->audio(), fresh->audio());
}

// What nobody asks for is not kept: with writes, pairs and sound all off,
// nothing grows from frame to frame, and observers still see every write and
// every FIFO word as it happens. Not synthesising sound changes nothing else.
TEST(Machine, KeepsOnlyWhatIsAskedForAndObserversSeeEverything) {
  auto configFor = [](bool keep) {
    host::MachineConfig config;
    config.arm9 = host::ProgramImage::fromFile(builtProgram("arm9"));
    config.arm7 = host::ProgramImage::fromFile(builtProgram("arm7"));
    config.recordWrites = keep;
    config.renderAudio = keep;
    return config;
  };
  auto play = [](Machine& machine) {
    host::InputState input;
    input.touching = true;
    input.touchX = 45;
    input.touchY = 150;
    machine.setInput(input);
    for (int frame = 0; frame < 30; frame++) machine.runFrame();
  };
  Machine kept(configFor(true));
  FifoPairing keptPairs(kept);
  play(kept);
  Machine bare(configFor(false));
  std::vector<host::RegisterWrite> observed;
  std::vector<std::pair<CpuId, uint32_t>> words;
  bare.setWriteObserver([&](const host::RegisterWrite& write) { observed.push_back(write); });
  bare.setFifoWordObserver([&](CpuId receiver, uint32_t word, uint32_t) { words.emplace_back(receiver, word); });
  play(bare);
  EXPECT_TRUE(bare.writes().empty());
  EXPECT_TRUE(bare.audio().empty());
  EXPECT_FALSE(kept.audio().empty());
  ASSERT_EQ(observed.size(), kept.writes().size());
  for (std::size_t i = 0; i < observed.size(); i++) {
    const auto& a = observed[i];
    const auto& b = kept.writes()[i];
    EXPECT_TRUE(a.frame == b.frame && a.line == b.line && a.cpu == b.cpu && a.address == b.address &&
                a.width == b.width && a.value == b.value)
        << "write " << i;
  }
  // The sound processor's words, paired, are the pairs the other machine kept.
  const std::vector<FifoPair>& pairs = keptPairs.pairs();
  ASSERT_FALSE(pairs.empty());
  ASSERT_EQ(words.size(), 2 * pairs.size());
  for (std::size_t i = 0; i < pairs.size(); i++) {
    EXPECT_EQ(words[2 * i], std::make_pair(CpuId::Arm7, pairs[i].code)) << "pair " << i;
    EXPECT_EQ(words[2 * i + 1], std::make_pair(CpuId::Arm7, pairs[i].content)) << "pair " << i;
  }
  EXPECT_EQ(bare.screens().upper, kept.screens().upper);
  EXPECT_EQ(bare.consoleText(), kept.consoleText());
}

// The example of examples/hello, built with pixitone_add_programs, boots and
// shows the frame and the held keys.
TEST(Examples, HelloShowsTheFrameAndTheKeysHeld) {
  auto machine = bootMachine("hello_arm9", "hello_arm7", false);
  for (int frame = 0; frame < 6; frame++) {
    host::InputState input;
    input.buttons = frame >= 3 ? host::kButtonA : 0;
    machine->setInput(input);
    machine->runFrame();
  }
  std::array<std::string, 24> text = machine->consoleText();
  EXPECT_EQ(text[0], "Hello from your own program");
  EXPECT_EQ(text[2], "frame 5 keys 1");
}

}  // namespace
}  // namespace pixitone::testing
