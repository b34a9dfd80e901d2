// The command handler as the register trace shows it: exact command pairs
// from the feeder, and the control and timer writes they cause on channels
// 8 to 11, in order.
#include <gtest/gtest.h>

#include "sound_fixture.h"

namespace pixitone::testing {
namespace {

// The top byte 0xE3 holds the start bit (31), format 3 (bits 29-30) and the duty (bits 24-26), so
// a duty step shows up there: one step up gives 0xE4. 0x40 is the centre pan, 0x64 the volume.
constexpr uint32_t kSounding3 = 0xE3400064;  // duty 3, start, PSG, centre, volume 100
// Silence is the same word with volume 0, start bit still set; the cases expect no timer write
// after it.
constexpr uint32_t kSilent3 = 0xE3400000;
// 2097152 / 130 truncates to 16131, and 65536 - 16131 = 49405.
constexpr uint32_t kDroneTimer = 49405;  // 130 Hz
constexpr uint32_t kTimer261 = 57501;

// expected is the full list of channel writes in order, so an extra write fails a case just as a
// missing one does; an empty list means that nothing may be written.
struct WriteCase {
  const char* name;
  std::vector<CommandPair> pairs;
  std::vector<ChannelWrite> expected;
};

std::vector<CommandPair> repeated(uint32_t code, int count) { return std::vector<CommandPair>(count, {code, 0}); }

std::vector<CommandPair> concat(std::vector<CommandPair> a, const std::vector<CommandPair>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Duty steps write nothing themselves; they show in the next live tone's control word, while the
// tracks stay at duty 3. The count is neither clamped nor cut to its three bits: five ups give 3 +
// 5 = 8, which spills into bit 27 (0xE8), and four downs give -1, whose ones fill the top byte
// (0xFF).
TEST(SoundCommands, ChannelWritesPerCommandSequence) {
  const CommandPair toggle{CMD_DRONE_TOGGLE, 0};
  // Track A and the drone share channel 9. While the drone is on, a tone command or an unknown
  // code writes the drone again, after channel 8 but before channels 10 and 11, and track A's own
  // tone gives way to it.
  const WriteCase cases[] = {
      {"fresh live tone 261", {{CMD_TOUCH_TONE, 261}}, {control(8, kSounding3), timer(8, kTimer261)}},
      {"one duty up, then 261",
       {{CMD_DUTY_UP, 0}, {CMD_TOUCH_TONE, 261}},
       {control(8, 0xE4400064), timer(8, kTimer261)}},
      {"five duty ups, then 261",
       concat(repeated(CMD_DUTY_UP, 5), {{CMD_TOUCH_TONE, 261}}),
       {control(8, 0xE8400064), timer(8, kTimer261)}},
      {"four duty downs, then 261",
       concat(repeated(CMD_DUTY_DOWN, 4), {{CMD_TOUCH_TONE, 261}}),
       {control(8, 0xFF400064), timer(8, kTimer261)}},
      {"duty up and down cancel",
       {{CMD_DUTY_UP, 0}, {CMD_DUTY_DOWN, 0}, {CMD_TOUCH_TONE, 261}},
       {control(8, kSounding3), timer(8, kTimer261)}},
      {"duty steps alone write nothing", concat(repeated(CMD_DUTY_UP, 3), repeated(CMD_DUTY_DOWN, 2)), {}},
      {"tone 0 after a duty step: control word only",
       {{CMD_TOUCH_TONE, 261}, {CMD_DUTY_UP, 0}, {CMD_TOUCH_TONE, 0}},
       {control(8, kSounding3), timer(8, kTimer261), control(8, 0xE4400000)}},
      {"live tone with bit 31 set silences", {{CMD_TOUCH_TONE, 0x80000000u}}, {control(8, kSilent3)}},
      {"live tone -1 silences", {{CMD_TOUCH_TONE, 0xFFFFFFFFu}}, {control(8, kSilent3)}},
      {"first drone toggle", {toggle}, {control(9, kSounding3), timer(9, kDroneTimer)}},
      {"second drone toggle silences channel 9 only",
       {toggle, toggle},
       {control(9, kSounding3), timer(9, kDroneTimer), control(9, kSilent3)}},
      {"drone on: track A 440 replaced by the drone",
       {toggle, {CMD_TRACK_A_TONE, 440}},
       {control(9, kSounding3), timer(9, kDroneTimer), control(9, kSounding3), timer(9, kDroneTimer)}},
      {"drone on: track B 392 writes channel 9, then 10",
       {toggle, {CMD_TRACK_B_TONE, 392}},
       {control(9, kSounding3), timer(9, kDroneTimer), control(9, kSounding3), timer(9, kDroneTimer),
        control(10, kSounding3), timer(10, 60187)}},
      {"drone on: track X 523 writes channel 9, then 11",
       {toggle, {CMD_TRACK_X_TONE, 523}},
       {control(9, kSounding3), timer(9, kDroneTimer), control(9, kSounding3), timer(9, kDroneTimer),
        control(11, kSounding3), timer(11, 61527)}},
      {"drone on: live tone writes channel 8, then the drone",
       {toggle, {CMD_TOUCH_TONE, 261}},
       {control(9, kSounding3), timer(9, kDroneTimer), control(8, kSounding3), timer(8, kTimer261),
        control(9, kSounding3), timer(9, kDroneTimer)}},
      {"drone on: code 5 rewrites channel 9 only",
       {toggle, {5, 0}},
       {control(9, kSounding3), timer(9, kDroneTimer), control(9, kSounding3), timer(9, kDroneTimer)}},
      {"drone on: duty steps write nothing",
       {toggle, {CMD_DUTY_UP, 0}, {CMD_DUTY_DOWN, 0}},
       {control(9, kSounding3), timer(9, kDroneTimer)}},
      {"drone off: code 5 writes nothing", {{5, 0}}, {}},
      {"drone switched off does not bring back track A",
       {toggle, toggle, {CMD_TRACK_A_TONE, 440}},
       {control(9, kSounding3), timer(9, kDroneTimer), control(9, kSilent3), control(9, kSounding3), timer(9, 60770)}},
      {"track A 440 on channel 9", {{CMD_TRACK_A_TONE, 440}}, {control(9, kSounding3), timer(9, 60770)}},
      {"track B 0 silences channel 10", {{CMD_TRACK_B_TONE, 0}}, {control(10, kSilent3)}},
      {"track X 0x80000000 silences channel 11", {{CMD_TRACK_X_TONE, 0x80000000u}}, {control(11, kSilent3)}},
      {"tracks use duty 3 whatever the live duty",
       {{CMD_DUTY_UP, 0}, {CMD_TRACK_A_TONE, 261}, {CMD_TRACK_B_TONE, 261}, {CMD_TRACK_X_TONE, 261}},
       {control(9, kSounding3), timer(9, kTimer261), control(10, kSounding3), timer(10, kTimer261),
        control(11, kSounding3), timer(11, kTimer261)}},
  };
  // Duty and drone carry over from one command to the next, so each case is fed separately and
  // expects to start at duty 3 with the drone off.
  for (const WriteCase& c : cases) {
    auto machine = feedPairs(c.pairs);
    EXPECT_EQ(channelWrites(*machine), c.expected) << c.name;
  }
}

struct TimerCase {
  uint32_t content;
  uint32_t timer;
};

// Timer reload = low 16 bits of -2^24 / (8 * content), truncated toward zero.
TEST(SoundCommands, TimerValuePerFrequency) {
  // Contents of 32 or less need a reload beyond 16 bits, and only the low half is kept: 31 gives
  // -67650, which is 63422. Above 2097152 the quotient truncates to 0. From 268435456 on, 8 *
  // content no longer fits a signed 32-bit number, and the timer must still be 0. Contents of 0 or
  // with bit 31 set are absent because they silence the channel without a timer write.
  const TimerCase cases[] = {
      {130, 49405}, {261, 57501}, {440, 60770},     {523, 61527}, {33, 1986},     {32, 0},        {31, 63422},
      {3, 21846},   {1, 0},       {2097152, 65535}, {2097153, 0}, {268435455, 0}, {268435456, 0}, {0x7FFFFFFFu, 0},
  };
  for (const TimerCase& c : cases) {
    auto machine = feedPairs({{CMD_TOUCH_TONE, c.content}});
    std::vector<ChannelWrite> expected = {control(8, kSounding3), timer(8, c.timer)};
    EXPECT_EQ(channelWrites(*machine), expected) << "content " << c.content;
  }
}

}  // namespace
}  // namespace pixitone::testing
