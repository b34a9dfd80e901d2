// The piano roll fed pairs directly: where a note lands, what a channel
// shows, and that a roll stays bounded however long the run.
#include <gtest/gtest.h>

#include <vector>

#include "commands.h"
#include "piano_roll.h"

namespace pixitone {
namespace {

RollColour pixel(const RollImage& image, int x, int y) {
  const uint8_t* at = &image.rgb[3u * (static_cast<std::size_t>(y) * image.width + x)];
  return {at[0], at[1], at[2]};
}

PixitoneInstrumentState idle() {
  PixitoneInstrumentState state;
  pixitone_state_reset(&state);
  return state;
}

// The live tone at 440 Hz from frame 100 to 199, then silence; the drone
// from frame 150 on; track B at 523 Hz in frames 120 to 139.
std::vector<FifoPair> pairsOf(uint32_t frame) {
  std::vector<FifoPair> pairs;
  pairs.push_back({frame, CMD_TOUCH_TONE, frame >= 100 && frame < 200 ? 440u : 0u});
  if (frame == 120) pairs.push_back({frame, CMD_TRACK_B_TONE, 523});
  if (frame == 140) pairs.push_back({frame, CMD_TRACK_B_TONE, 0});
  if (frame == 150) pairs.push_back({frame, CMD_DRONE_TOGGLE, 0});
  if (frame == 160) pairs.push_back({frame, CMD_TRACK_A_TONE, 880});  // dropped under the drone
  return pairs;
}

TEST(PianoRoll, NotesLandInTheirChannelsColourAtTheirFrameAndPitch) {
  PianoRoll roll;
  PixitoneInstrumentState state = idle();
  for (uint32_t frame = 0; frame < 300; frame++) roll.frame(frame, pairsOf(frame), state);
  RollImage image = roll.render();
  ASSERT_EQ(roll.columns(), 150);
  EXPECT_EQ(image.width, PianoRoll::kLeft + 150 + 4);
  int a4 = roll.yOfNote(69) + 1, c5 = roll.yOfNote(72) + 1, c3 = roll.yOfNote(48) + 1;
  int a5 = roll.yOfNote(81) + 1;
  struct Case {
    uint32_t frame;
    int y;
    RollColour colour;
  };
  const Case cases[] = {
      {98, a4, PianoRoll::kBackground},  {100, a4, PianoRoll::colour(8)},   {198, a4, PianoRoll::colour(8)},
      {200, a4, PianoRoll::kBackground}, {118, c5, PianoRoll::kBackground}, {120, c5, PianoRoll::colour(10)},
      {138, c5, PianoRoll::colour(10)},  {140, c5, PianoRoll::kBackground}, {148, c3, PianoRoll::kBackground},
      {150, c3, PianoRoll::colour(9)},   {298, c3, PianoRoll::colour(9)},   {170, a5, PianoRoll::kBackground},
  };
  for (const Case& c : cases) {
    int x = roll.xOfFrame(c.frame);
    ASSERT_EQ(x, PianoRoll::kLeft + static_cast<int>(c.frame) / 2);
    EXPECT_EQ(pixel(image, x, c.y), c.colour) << "frame " << c.frame << " y " << c.y;
  }
}

TEST(PianoRoll, DutyShadesTheLiveToneAndTrackStatesFillTheirLanes) {
  PianoRoll roll;
  PixitoneInstrumentState state = idle();
  for (uint32_t frame = 0; frame < 100; frame++) {
    std::vector<FifoPair> pairs;
    if (frame == 50) pairs.push_back({frame, CMD_DUTY_DOWN, 0});
    if (frame == 50) pairs.push_back({frame, CMD_DUTY_DOWN, 0});
    pairs.push_back({frame, CMD_TOUCH_TONE, 261});
    state.track[0] = frame >= 20 && frame < 40 ? PIXITONE_TRACK_RECORDING : PIXITONE_TRACK_IDLE;
    state.track[2] = frame >= 60 ? PIXITONE_TRACK_PLAYING : PIXITONE_TRACK_IDLE;
    roll.frame(frame, pairs, state);
  }
  RollImage image = roll.render();
  int c4 = roll.yOfNote(60) + 1;
  EXPECT_EQ(pixel(image, roll.xOfFrame(40), c4), PianoRoll::colour(8, 4));  // duty code 3: 4/8
  EXPECT_EQ(pixel(image, roll.xOfFrame(60), c4), PianoRoll::colour(8, 2));  // two steps down: 2/8
  EXPECT_NE(PianoRoll::colour(8, 4), PianoRoll::colour(8, 2));
  int laneA = roll.yOfLane(0), laneX = roll.yOfLane(2);
  EXPECT_EQ(pixel(image, roll.xOfFrame(30), laneA + 1), PianoRoll::colour(9));  // the recording's outline
  EXPECT_NE(pixel(image, roll.xOfFrame(50), laneA + 1), PianoRoll::colour(9));
  EXPECT_EQ(pixel(image, roll.xOfFrame(80), laneX + 4), PianoRoll::colour(11));  // playing: filled
  EXPECT_NE(pixel(image, roll.xOfFrame(50), laneX + 4), PianoRoll::colour(11));
}

// Ten million frames (46 hours): the roll keeps at most its width, the
// time scale halving as it fills, and a note still shows where it was.
TEST(PianoRoll, LongRunsCompressTimeWithinTheWidth) {
  PianoRoll roll(PianoRoll::Mode::Compress, 1024);
  PixitoneInstrumentState state = idle();
  const std::vector<FifoPair> none;
  constexpr uint32_t kFrames = 10'000'000, kNoteAt = 6'000'000;
  for (uint32_t frame = 0; frame < kFrames; frame++) {
    if (frame == kNoteAt || frame == kNoteAt + 1) {
      roll.frame(frame, {{frame, CMD_TOUCH_TONE, frame == kNoteAt ? 1760u : 0u}}, state);
    } else {
      roll.frame(frame, none, state);
    }
    ASSERT_LE(roll.columns(), 1024) << frame;
  }
  EXPECT_GT(roll.columns(), 512);
  EXPECT_EQ(static_cast<uint64_t>(roll.framesPerColumn()) * 1024 / 2 < kFrames, true);
  RollImage image = roll.render();
  EXPECT_LE(image.width, PianoRoll::kLeft + 1024 + 4);
  int x = roll.xOfFrame(kNoteAt);
  EXPECT_EQ(x, PianoRoll::kLeft + static_cast<int>(kNoteAt / roll.framesPerColumn()));
  int a6 = roll.yOfNote(93) + 1;
  EXPECT_EQ(pixel(image, x, a6), PianoRoll::colour(8));
  EXPECT_EQ(pixel(image, x + 1, a6), PianoRoll::kBackground);
}

// A scrolling roll keeps the newest columns at its right edge.
TEST(PianoRoll, ScrollingRollShowsTheNewestColumns) {
  PianoRoll roll(PianoRoll::Mode::Scroll, 100);
  PixitoneInstrumentState state = idle();
  for (uint32_t frame = 0; frame < 1000; frame++) {
    roll.frame(frame, {{frame, CMD_TOUCH_TONE, frame >= 900 && frame < 950 ? 440u : 0u}}, state);
  }
  RollImage image = roll.render();
  EXPECT_EQ(roll.columns(), 100);
  EXPECT_EQ(roll.framesPerColumn(), 2);
  EXPECT_EQ(roll.firstFrame(), 800u);
  EXPECT_EQ(roll.xOfFrame(799), -1);
  int a4 = roll.yOfNote(69) + 1;
  EXPECT_EQ(pixel(image, roll.xOfFrame(900), a4), PianoRoll::colour(8));
  EXPECT_EQ(pixel(image, roll.xOfFrame(950), a4), PianoRoll::kBackground);
  EXPECT_EQ(roll.xOfFrame(999), PianoRoll::kLeft + 99);
}

// The player's roll: short enough for a screen's place, and picked up
// after frames it did not see (a replay) from the observed state.
TEST(PianoRoll, ShortRollTakesUpTheObservedState) {
  PianoRoll roll(PianoRoll::Mode::Scroll, 228, 0, 2);
  PixitoneInstrumentState state = idle();
  state.drone = 1;
  state.dutyCode = 1;  // 2/8
  state.liveHz = 523;
  roll.reset(5000, &state);
  for (uint32_t frame = 5000; frame < 5010; frame++) roll.frame(frame, {}, state);
  RollImage image = roll.render();
  EXPECT_EQ(image.width, PianoRoll::kLeft + 228 + 4);
  EXPECT_LE(image.height, 192);
  EXPECT_EQ(roll.noteHeight(), 2);
  EXPECT_EQ(pixel(image, roll.xOfFrame(5004), roll.yOfNote(48)), PianoRoll::colour(9));     // the drone
  EXPECT_EQ(pixel(image, roll.xOfFrame(5004), roll.yOfNote(72)), PianoRoll::colour(8, 2));  // C5, 2/8
  EXPECT_EQ(roll.xOfFrame(5009), PianoRoll::kLeft + 227);  // the newest at the right edge
}

}  // namespace
}  // namespace pixitone
