// The main processor's touch read waits while the relay's touchBusy is
// raised: a publication that is under way when the frame loop reads is read
// whole, once it is finished, never half old and half new.
#include <gtest/gtest.h>

#include "commands.h"
#include "fifo_pairs.h"
#include "test_machine.h"

namespace pixitone::testing {
namespace {

TEST(TouchRead, WaitsForThePublicationUnderWay) {
  auto machine = bootPrograms(host::ProgramImage::fromFile(builtProgram("arm9")),
                              host::ProgramImage::fromFile(builtProgram("test_slow_relay_arm7")), false);
  FifoPairing pairing(*machine);
  for (int frame = 0; frame < 4; frame++) machine->runFrame();
  // Pixel (45, 150), column 1 of the lower band, is 293 Hz; the half-written
  // (45, 0) would have been the upper band.
  std::vector<FifoPair> live;
  for (const auto& pair : pairing.pairs()) {
    if (pair.code == CMD_TOUCH_TONE && pair.frame >= 1) live.push_back(pair);
  }
  ASSERT_GE(live.size(), 3u);
  for (const auto& pair : live) EXPECT_EQ(pair.content, 293u) << "frame " << pair.frame;
}

}  // namespace
}  // namespace pixitone::testing
