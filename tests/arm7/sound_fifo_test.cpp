// Reading the command FIFO on the sound processor: whole pairs, in order,
// all of them per interrupt, whatever the code or content.
#include <gtest/gtest.h>

#include <algorithm>

#include "sound_fixture.h"

namespace pixitone::testing {
namespace {

std::vector<CommandPair> receivedPairs(const SoundMachine& machine) {
  std::vector<CommandPair> pairs;
  for (const auto& pair : machine.fifoPairs()) pairs.emplace_back(pair.code, pair.content);
  return pairs;
}

TEST(SoundFifo, PairsQueuedBeforeTheInterruptAreAllHandledInOrder) {
  const std::vector<CommandPair> pairs = {
      {CMD_TOUCH_TONE, 261}, {CMD_TRACK_A_TONE, 440}, {CMD_TRACK_B_TONE, 392}, {CMD_TRACK_X_TONE, 523}};
  auto machine = feedPairs(pairs);

  // The FIFO raises its interrupt only when it stops being empty: all eight
  // words are queued before the handler runs, so one run has to take them all.
  const auto& writes = machine->writes();
  auto lastSend = std::find_if(writes.rbegin(), writes.rend(), [](const host::RegisterWrite& w) {
    return w.cpu == host::CpuId::Arm9 && w.address == ds_io::IPCFIFOSEND;
  });
  auto firstChannelWrite = std::find_if(writes.begin(), writes.end(), [](const host::RegisterWrite& w) {
    return w.cpu == host::CpuId::Arm7 && w.address >= ds_io::SOUND0CNT && w.address < ds_io::SOUNDCNT;
  });
  ASSERT_NE(lastSend, writes.rend());
  ASSERT_NE(firstChannelWrite, writes.end());
  ASSERT_LT(lastSend.base() - 1 - writes.begin(), firstChannelWrite - writes.begin())
      << "the words were not all queued before the handler ran";

  EXPECT_EQ(receivedPairs(machine), pairs);
  const std::vector<ChannelWrite> expected = {control(8, 0xE3400064),  timer(8, 57501),         control(9, 0xE3400064),
                                              timer(9, 60770),         control(10, 0xE3400064), timer(10, 60187),
                                              control(11, 0xE3400064), timer(11, 61527)};
  EXPECT_EQ(channelWrites(*machine), expected);
  for (const auto& write : writes) {
    if (write.cpu == host::CpuId::Arm7 && write.address >= ds_io::SOUND0CNT && write.address < ds_io::SOUNDCNT) {
      EXPECT_EQ(write.frame, 0u);
      EXPECT_EQ(write.line, 192u);
    }
  }
}

TEST(SoundFifo, MorePairsThanTheQueueHoldsAllArriveInOrder) {
  // Twelve pairs are 24 words, more than the 16-word queue: the sender waits
  // on the full bit and the reader must neither lose nor repeat a word.
  std::vector<CommandPair> pairs;
  std::vector<ChannelWrite> expected;
  for (uint32_t i = 0; i < 12; i++) {
    uint32_t frequency = 200 + 37 * i;
    pairs.emplace_back(CMD_TOUCH_TONE, frequency);
    expected.push_back(control(8, 0xE3400064));
    expected.push_back(timer(8, (65536 - 2097152 / frequency) & 0xFFFF));
  }
  auto machine = feedPairs(pairs);
  EXPECT_EQ(receivedPairs(machine), pairs);
  EXPECT_EQ(channelWrites(*machine), expected);
}

struct ConsumedCase {
  const char* name;
  CommandPair first;                   // a pair whose own effect is nothing (or only on waveDuty/drone)
  std::vector<ChannelWrite> expected;  // writes of `first` and then of (CMD_TOUCH_TONE, 261)
};

// Every pair is exactly two words: what follows an odd pair is still read
// as code, then content. Contents that look like codes catch a reader that
// takes one word too few.
TEST(SoundFifo, EveryPairCostsTwoWordsAndControlContentsAreIgnored) {
  const std::vector<ChannelWrite> plain261 = {control(8, 0xE3400064), timer(8, 57501)};
  const ConsumedCase cases[] = {
      {"unknown code 5 carrying a tone code", {5, CMD_TOUCH_TONE}, plain261},
      {"unknown code 0", {0, CMD_TRACK_A_TONE}, plain261},
      {"unknown code 10005", {10005, CMD_DRONE_TOGGLE}, plain261},
      {"unknown code 20004", {20004, CMD_DUTY_UP}, plain261},
      {"unknown code 0xFFFFFFFF", {0xFFFFFFFFu, CMD_TOUCH_TONE}, plain261},
      {"duty up with content 1", {CMD_DUTY_UP, 1}, {control(8, 0xE4400064), timer(8, 57501)}},
      {"duty up with content 3", {CMD_DUTY_UP, 3}, {control(8, 0xE4400064), timer(8, 57501)}},
      {"duty up carrying a tone code", {CMD_DUTY_UP, CMD_TOUCH_TONE}, {control(8, 0xE4400064), timer(8, 57501)}},
      {"duty up with content 0xFFFFFFFF", {CMD_DUTY_UP, 0xFFFFFFFFu}, {control(8, 0xE4400064), timer(8, 57501)}},
      {"duty down with content 7", {CMD_DUTY_DOWN, 7}, {control(8, 0xE2400064), timer(8, 57501)}},
      {"drone toggle with content 440",
       {CMD_DRONE_TOGGLE, 440},
       {control(9, 0xE3400064), timer(9, 49405), control(8, 0xE3400064), timer(8, 57501), control(9, 0xE3400064),
        timer(9, 49405)}},
  };
  for (const ConsumedCase& c : cases) {
    std::vector<CommandPair> pairs = {c.first, {CMD_TOUCH_TONE, 261}};
    auto machine = feedPairs(pairs);
    EXPECT_EQ(receivedPairs(machine), pairs) << c.name;
    EXPECT_EQ(channelWrites(*machine), c.expected) << c.name;
  }
}

// The handler never splits a pair: a code word whose content comes a frame
// later is held (the handler waits on the receive-empty bit) and then acts
// as one pair, once.
TEST(SoundFifo, APairSplitAcrossFramesActsOnceWhenItsContentArrives) {
  auto machine = bootWithSoundProgram("test_split_pair_arm9");
  for (int frame = 0; frame < 3; frame++) machine->runFrame();
  ASSERT_EQ(machine.fifoPairs().size(), 1u);
  EXPECT_EQ(machine.fifoPairs()[0].frame, 1u);
  EXPECT_EQ(receivedPairs(machine), (std::vector<CommandPair>{{CMD_TOUCH_TONE, 261}}));
  EXPECT_EQ(channelWrites(*machine), (std::vector<ChannelWrite>{control(8, 0xE3400064), timer(8, 57501)}));
  for (const auto& write : machine->writes()) {
    if (write.cpu == host::CpuId::Arm7 && write.address == controlOf(8)) {
      EXPECT_EQ(write.frame, 1u);
      EXPECT_EQ(write.line, 192u);
    }
  }
}

}  // namespace
}  // namespace pixitone::testing
