// The instrument's start-up as the trace shows it.
#include <gtest/gtest.h>

#include "instrument_run.h"

namespace pixitone::testing {
namespace {

TEST(MainStartup, WritesItsRegistersInOrderAndPutsTheBitmapOnTheTouchScreen) {
  InstrumentRun run = runInstrument({.script = "", .frames = 2});
  std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x04000304, 0x8203},  // start-up code: main engine on top
      {0x04000208, 0},       // irqInit
      {0x04000210, 0},          {0x04000214, 0xFFFFFFFF}, {0x04000208, 1},
      {0x04000004, 0x0008},      // irqEnable(1): vertical-blank request
      {0x04000210, 1},           //               and its enable
      {0x04000000, 0x00010805},  // videoSetMode
      {0x04001000, 0x00010100},  // videoSetModeSub
      {0x04000240, 0x81},       {0x04000241, 0x89},       {0x04000242, 0x84},
      {0x04000243, 0x80},       {0x04001008, 0x1F00},     {0x050005FE, 0x7FFF},
      {0x04000184, 0x8008},     {0x04000304, 0x0203},  // lcdSwap
      {0x0400000E, 0x4084},     {0x04000030, 0x0100},     {0x04000032, 0},
      {0x04000034, 0},          {0x04000036, 0x0100},     {0x04000038, 0},
      {0x0400003C, 0},
  };
  std::vector<std::pair<uint32_t, uint32_t>> actual;
  for (const auto& write : run.writes) {
    if (write.cpu == host::CpuId::Arm9 && write.frame == 0 && write.line == 0) {
      actual.emplace_back(write.address, write.value);
    }
  }
  EXPECT_EQ(actual, expected);

  host::Screens screens = run.machine->screens();
  // Lower screen: the keyboard picture (white field, black lines at x 29-31).
  EXPECT_EQ(screens.lower[10 * 256 + 10], 0x7FFF);
  EXPECT_EQ(screens.lower[10 * 256 + 30], 0x0000);
  // Upper screen: white title text on black, nothing of the picture.
  int white = 0;
  for (int pixel = 0; pixel < 256 * 8; pixel++) white += screens.upper[pixel] == 0x7FFF;
  EXPECT_GT(white, 50);
  EXPECT_EQ(screens.upper[100 * 256 + 128], 0x0000);
}

}  // namespace
}  // namespace pixitone::testing
