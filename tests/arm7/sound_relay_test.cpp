// The touch and button relay, driven through the simulated touch controller
// and extra key register one frame at a time. A probe program on the main
// processor copies the shared region after each relay run (lines 100 and
// 150), and the trace tells which runs read the touch controller (SPI writes).
//
// A frame's input can change at line 110, between the two runs, through the
// machine's line hook; without that change both runs see the same stylus,
// and a rejected run makes the next frame compare with a one-frame-old sample.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>

#include "sound_fixture.h"

namespace pixitone::testing {
namespace {

constexpr uint16_t kSentinelX = 0xAAAA;  // touch words before any acceptance
constexpr uint16_t kSentinelY = 0xBBBB;
constexpr uint32_t kSharedArea = 0x027FF000u;

// Extra key register values as the machine presents them (bits 2, 4, 5
// always 1; buttons and the pen active low).
constexpr uint16_t kIdle = 0x7F;
constexpr uint16_t kPenDown = 0x3F;
constexpr uint16_t kXHeld = 0x7E;

struct RunExpect {
  bool sampled;        // the run read the touch controller
  uint16_t extraKeys;  // what the run published as extraKeys
  uint16_t px, py;     // touch pixel words after the run
};

struct RelayFrame {
  host::InputState input;
  RunExpect at80;
  RunExpect at130;
  std::optional<host::InputState> from110 = std::nullopt;  // input from line 110 on
};

struct RelayCase {
  const char* name;
  std::vector<RelayFrame> frames;
};

host::InputState penUp(uint16_t buttons = 0) {
  host::InputState input;
  input.buttons = buttons;
  return input;
}

host::InputState pen(int x, int y) {
  host::InputState input;
  input.touching = true;
  input.touchX = x;
  input.touchY = y;
  return input;
}

struct ProbeEntry {
  uint16_t extraKeys;
  uint16_t px, py;
  uint8_t busy;
};

// Runs the frames; returns the probe entries by (frame, probe line) and the
// lines at which the sound processor touched the SPI bus, by frame.
struct RelayRun {
  std::map<std::pair<uint32_t, uint32_t>, ProbeEntry> probes;
  std::map<uint32_t, std::vector<uint16_t>> spiLines;
};

RelayRun runRelay(const std::vector<RelayFrame>& frames) {
  auto machine = bootWithSoundProgram("test_relay_probe_arm9");
  pokeWord(*machine, kSharedArea + 8, kSentinelX | (static_cast<uint32_t>(kSentinelY) << 16));
  const RelayFrame* current = nullptr;
  machine->setLineHook([&current](host::Machine& m, int line) {
    if (line == 110 && current != nullptr && current->from110) m.setInput(*current->from110);
  });
  for (const RelayFrame& frame : frames) {
    current = &frame;
    machine->setInput(frame.input);
    machine->runFrame();
  }
  machine->setLineHook(nullptr);
  RelayRun run;
  uint32_t count = peekWord(*machine, TEST_LOG_ADDRESS);
  for (uint32_t i = 0; i < count; i++) {
    uint32_t entry = 0x02200004u + 16 * i;
    uint32_t where = peekWord(*machine, entry);
    uint32_t pixels = peekWord(*machine, entry + 8);
    run.probes[{where >> 16, where & 0xFFFF}] =
        ProbeEntry{static_cast<uint16_t>(peekWord(*machine, entry + 4)), static_cast<uint16_t>(pixels & 0xFFFF),
                   static_cast<uint16_t>(pixels >> 16), static_cast<uint8_t>(peekWord(*machine, entry + 12))};
  }
  for (const auto& write : machine->writes()) {
    if (write.cpu == host::CpuId::Arm7 && write.address == 0x040001C0u) {
      run.spiLines[write.frame].push_back(write.line);
    }
  }
  return run;
}

void checkRun(const RelayRun& run, const char* name, uint32_t frame, uint32_t probeLine, uint16_t firstLine,
              uint16_t endLine, const RunExpect& expect) {
  std::ostringstream where;
  where << name << ", frame " << frame << ", run at line " << firstLine;
  auto probe = run.probes.find({frame, probeLine});
  ASSERT_NE(probe, run.probes.end()) << where.str() << ": no probe";
  bool sampled = false;
  auto spi = run.spiLines.find(frame);
  if (spi != run.spiLines.end()) {
    for (uint16_t line : spi->second) sampled |= line >= firstLine && line < endLine;
  }
  EXPECT_EQ(sampled, expect.sampled) << where.str() << ": touch controller read";
  EXPECT_EQ(probe->second.extraKeys, expect.extraKeys) << where.str() << ": extraKeys";
  EXPECT_EQ(probe->second.px, expect.px) << where.str() << ": touchPixelX";
  EXPECT_EQ(probe->second.py, expect.py) << where.str() << ": touchPixelY";
  EXPECT_EQ(probe->second.busy, 0) << where.str() << ": touchBusy";
}

TEST(TouchRelay, SamplesFilterAndPublicationRunByRun) {
  const uint16_t SX = kSentinelX, SY = kSentinelY;
  const RelayFrame idle = {penUp(), {true, kIdle, SX, SY}, {true, kIdle, SX, SY}};
  // Pen put down far from the pen-up sample (0, 191): the scanline-80 run is
  // a pen change, the scanline-130 run rejects, the pen stays remembered up.
  auto firstDown = [&](int x, int y) { return RelayFrame{pen(x, y), {false, kIdle, SX, SY}, {true, kIdle, SX, SY}}; };
  // Pen down for a second frame at the same place: published, remembered down.
  auto heldAt = [&](int x, int y) {
    return RelayFrame{
        pen(x, y), {false, kIdle, SX, SY}, {true, kPenDown, static_cast<uint16_t>(x), static_cast<uint16_t>(y)}};
  };
  const RelayCase cases[] = {
      {"first runs after start-up, pen up, X held",
       {{penUp(host::kButtonX), {true, kXHeld, SX, SY}, {true, kXHeld, SX, SY}},
        {penUp(host::kButtonX), {true, kXHeld, SX, SY}, {true, kXHeld, SX, SY}},
        {penUp(host::kButtonX), {true, kXHeld, SX, SY}, {true, kXHeld, SX, SY}}}},
      {"pen down from power-on, 5 pixels from the zeroed first sample",
       {{pen(5, 5), {false, kIdle, SX, SY}, {true, kPenDown, 5, 5}},
        {pen(5, 5), {true, kPenDown, 5, 5}, {true, kPenDown, 5, 5}}}},
      {"pen down from power-on, 11 pixels from the zeroed first sample",
       {{pen(11, 0), {false, kIdle, SX, SY}, {true, kIdle, SX, SY}},
        {pen(11, 0), {false, kIdle, SX, SY}, {true, kPenDown, 11, 0}}}},
      {"(100, 50) then (110, 60): published, then held still",
       {idle,
        firstDown(100, 50),
        {pen(110, 60), {false, kIdle, SX, SY}, {true, kPenDown, 110, 60}},
        {pen(110, 60), {true, kPenDown, 110, 60}, {true, kPenDown, 110, 60}}}},
      {"(100, 50) then (90, 40): published",
       {idle, firstDown(100, 50), {pen(90, 40), {false, kIdle, SX, SY}, {true, kPenDown, 90, 40}}}},
      {"(100, 50) then (111, 50): rejected, the pen stays remembered up",
       {idle,
        firstDown(100, 50),
        {pen(111, 50), {false, kIdle, SX, SY}, {true, kIdle, SX, SY}},
        // Compared with the rejected, one frame old (111, 50): 11 again.
        {pen(100, 50), {false, kIdle, SX, SY}, {true, kIdle, SX, SY}},
        {pen(100, 50), {false, kIdle, SX, SY}, {true, kPenDown, 100, 50}}}},
      {"(100, 50) then (89, 50): rejected",
       {idle, firstDown(100, 50), {pen(89, 50), {false, kIdle, SX, SY}, {true, kIdle, SX, SY}}}},
      {"(100, 50) then (100, 61): rejected; (100, 71) 10 from it: published",
       {idle,
        firstDown(100, 50),
        {pen(100, 61), {false, kIdle, SX, SY}, {true, kIdle, SX, SY}},
        {pen(100, 71), {false, kIdle, SX, SY}, {true, kPenDown, 100, 71}}}},
      {"(100, 50) then (100, 39): rejected",
       {idle, firstDown(100, 50), {pen(100, 39), {false, kIdle, SX, SY}, {true, kIdle, SX, SY}}}},
      {"pen down near the pen-up sample is published at once, then lifted",
       {idle,
        {pen(3, 186), {false, kIdle, SX, SY}, {true, kPenDown, 3, 186}},
        // The pen-up sample (0, 191) agrees with (3, 186); only the pen bit rejects it.
        {penUp(), {false, kIdle, 3, 186}, {true, kIdle, 3, 186}},
        {penUp(), {true, kIdle, 3, 186}, {true, kIdle, 3, 186}}}},
      {"pen remembered down, (100, 50) at 80 and (110, 60) at 130: the second published",
       {idle,
        firstDown(100, 50),
        heldAt(100, 50),
        {pen(100, 50), {true, kPenDown, 100, 50}, {true, kPenDown, 110, 60}, pen(110, 60)}}},
      {"pen remembered down, (100, 50) at 80 and (111, 50) at 130: rejected, remembered up",
       {idle,
        firstDown(100, 50),
        heldAt(100, 50),
        {pen(100, 50), {true, kPenDown, 100, 50}, {true, kIdle, 100, 50}, pen(111, 50)},
        {pen(111, 50), {false, kIdle, 100, 50}, {true, kPenDown, 111, 50}}}},
      {"pen remembered down, (100, 50) at 80 and (100, 60) at 130: published",
       {idle,
        firstDown(100, 50),
        heldAt(100, 50),
        {pen(100, 50), {true, kPenDown, 100, 50}, {true, kPenDown, 100, 60}, pen(100, 60)}}},
      {"pen lifted between the runs: the pen-change run does not publish",
       {idle,
        firstDown(100, 50),
        heldAt(100, 50),
        {pen(110, 50), {true, kPenDown, 100, 50}, {false, kIdle, 100, 50}, penUp()},
        {penUp(), {true, kIdle, 100, 50}, {true, kIdle, 100, 50}}}},
      {"pen put down between the runs, at the kept sample: the pen-change run does not publish",
       {idle,
        firstDown(100, 50),
        heldAt(100, 50),
        {penUp(), {false, kIdle, 100, 50}, {true, kIdle, 100, 50}},
        {penUp(), {true, kIdle, 100, 50}, {false, kIdle, 100, 50}, pen(0, 191)},
        {pen(0, 191), {false, kIdle, 100, 50}, {true, kPenDown, 0, 191}}}},
      {"X held with the pen down",
       {{penUp(host::kButtonX), {true, kXHeld, SX, SY}, {true, kXHeld, SX, SY}},
        [] {
          host::InputState input = pen(3, 186);
          input.buttons = host::kButtonX;
          return RelayFrame{input, {false, kXHeld, kSentinelX, kSentinelY}, {true, 0x3E, 3, 186}};
        }()}},
  };
  for (const RelayCase& c : cases) {
    RelayRun run = runRelay(c.frames);
    for (uint32_t frame = 0; frame < c.frames.size(); frame++) {
      checkRun(run, c.name, frame, 100, 80, 130, c.frames[frame].at80);
      checkRun(run, c.name, frame, 150, 130, 263, c.frames[frame].at130);
    }
  }
}

// A run reads the whole sample at its own scanline: the stylus moving on
// the next line reaches neither coordinate of it.
TEST(TouchRelay, ASampleIsTakenWithinItsScanline) {
  for (int moveLine : {81, 131}) {
    auto machine = bootWithSoundProgram("test_relay_probe_arm9");
    // Published at frame 2 (frame 1 compares with the pen-up sample).
    machine->setInput(pen(100, 50));
    for (int frame = 0; frame < 3; frame++) machine->runFrame();
    machine->setLineHook([moveLine](host::Machine& m, int line) {
      if (line == moveLine) m.setInput(pen(105, 55));
    });
    machine->setInput(pen(100, 50));
    machine->runFrame();
    machine->setLineHook(nullptr);
    const uint8_t* shared = static_cast<const uint8_t*>(machine->memory().pointer(host::CpuId::Arm7, kSharedArea));
    uint16_t px = static_cast<uint16_t>(shared[8] | shared[9] << 8);
    uint16_t py = static_cast<uint16_t>(shared[10] | shared[11] << 8);
    // Moved after the scanline-80 sample: the 130 one is (105, 55), 5 away.
    // Moved after the scanline-130 sample: (100, 50) stays published.
    std::pair<int, int> expected = moveLine == 81 ? std::pair{105, 55} : std::pair{100, 50};
    EXPECT_EQ((std::pair<int, int>(px, py)), expected) << "stylus moved at line " << moveLine;
  }
}

// The relay reprograms the VCount trigger after every run: 130 after the
// scanline-80 run, 80 after the scanline-130 run, bit 7 (trigger bit 8)
// clear, and the interrupt enables in bits 3-6 as start-up left them.
TEST(TouchRelay, TriggerAlternatesAndKeepsTheLowBits) {
  const host::InputState inputs[] = {penUp(), pen(100, 50), pen(100, 50), pen(200, 20), penUp()};
  auto machine = bootWithSoundProgram("test_relay_probe_arm9");
  for (const auto& input : inputs) {
    machine->setInput(input);
    machine->runFrame();
    uint16_t status = machine->displayStatus(host::CpuId::Arm7);
    EXPECT_EQ(status >> 8, 80) << "frame " << machine->frame() - 1 << ": trigger at frame end";
    EXPECT_EQ(status & 0x78, 0x28) << "frame " << machine->frame() - 1 << ": enables at frame end";
  }
  // Writes from the handler: every DISPSTAT write after start-up (line 0 of frame 0).
  std::map<uint32_t, std::vector<host::RegisterWrite>> byFrame;
  for (const auto& write : machine->writes()) {
    if (write.cpu == host::CpuId::Arm7 && write.address == 0x04000004u && (write.frame > 0 || write.line > 0)) {
      byFrame[write.frame].push_back(write);
    }
  }
  for (uint32_t frame = 0; frame < std::size(inputs); frame++) {
    const auto& writes = byFrame[frame];
    ASSERT_EQ(writes.size(), 2u) << "frame " << frame << ": one trigger write per run";
    const struct {
      const char* run;
      const host::RegisterWrite& write;
      int firstLine, endLine, next;
    } runs[] = {{"line-80 run", writes[0], 80, 130, 130}, {"line-130 run", writes[1], 130, 263, 80}};
    for (const auto& r : runs) {
      EXPECT_GE(r.write.line, r.firstLine) << "frame " << frame << ", " << r.run;
      EXPECT_LT(r.write.line, r.endLine) << "frame " << frame << ", " << r.run;
      EXPECT_EQ(r.write.value >> 8, static_cast<uint32_t>(r.next)) << "frame " << frame << ", " << r.run;
      EXPECT_EQ(r.write.value & 0x80, 0u) << "frame " << frame << ", " << r.run << ": bit 7";
      EXPECT_EQ(r.write.value & 0x78, 0x28u) << "frame " << frame << ", " << r.run << ": bits 3-6";
    }
  }
}

}  // namespace
}  // namespace pixitone::testing
