// `pixitone run --roll` as a user runs it: the pictures read back pixel by
// pixel at the frames and pitches the scripts play.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "command_workspace.h"
#include "piano_roll.h"

namespace {

const std::string kExamples = PIXITONE_EXAMPLES_DIR;

using pixitone::testing::CommandResult;

class RollCommand : public pixitone::testing::CommandWorkspace {};

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  pixitone::RollColour at(int x, int y) const {
    const uint8_t* pixel = &rgb[3u * (static_cast<std::size_t>(y) * width + x)];
    return {pixel[0], pixel[1], pixel[2]};
  }
};

Picture readPng(const std::string& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, file.c_str())) {
    ADD_FAILURE() << file << ": " << image.message;
    return picture;
  }
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << file << ": " << image.message;
  }
  return picture;
}

using pixitone::PianoRoll;
const PianoRoll layout;  // the layout of a run's picture

// The scale's notes in the live tone's colour at their frames and pitches
// (two frames a column from the run's first frame).
TEST_F(RollCommand, RollShowsTheScaleAtItsFramesAndPitches) {
  CommandResult run = pixitone("run " + kExamples + "/scale.script --roll " + path("roll.png"));
  ASSERT_EQ(run.status, 0) << run.err;
  Picture roll = readPng(path("roll.png"));
  ASSERT_EQ(roll.width, PianoRoll::kLeft + 360 / 2 + 4);  // the last event at 300, and 60 frames
  struct Case {
    int frame;
    int note;  // MIDI
    bool sounds;
  };
  // 30: C4 (261 Hz), 50: D4 (293), 70: E4 (330); 210 with R held: C#4 (277).
  const Case cases[] = {{40, 60, true}, {40, 62, false}, {60, 62, true},  {60, 60, false},
                        {80, 64, true}, {20, 60, false}, {220, 61, true}, {220, 60, false}};
  for (const Case& c : cases) {
    int x = PianoRoll::kLeft + c.frame / 2, y = layout.yOfNote(c.note) + 1;
    EXPECT_EQ(roll.at(x, y) == PianoRoll::colour(8), c.sounds) << "frame " << c.frame << " note " << c.note;
  }
}

// Track A recorded (an outlined bar in its lane), then played back on its
// channel at the recorded pitch; --from starts the picture later.
TEST_F(RollCommand, RollShowsTheTracksRecordingAndPlayback) {
  CommandResult run =
      pixitone("run " + kExamples + "/record-track-a.script --frames 400 --from 20 --roll " + path("roll.png"));
  ASSERT_EQ(run.status, 0) << run.err;
  Picture roll = readPng(path("roll.png"));
  ASSERT_EQ(roll.width, PianoRoll::kLeft + 380 / 2 + 4);
  auto x = [](int frame) { return PianoRoll::kLeft + (frame - 20) / 2; };
  int lane = layout.yOfLane(0);
  EXPECT_EQ(roll.at(x(100), lane + 1), PianoRoll::colour(9));                // recording
  EXPECT_NE(roll.at(x(24), lane + 1), PianoRoll::colour(9));                 // not yet
  EXPECT_EQ(roll.at(x(250), lane + 4), PianoRoll::colour(9));                // playing
  EXPECT_EQ(roll.at(x(80), layout.yOfNote(60) + 1), PianoRoll::colour(8));   // the live tone: C4 from 70,
  EXPECT_EQ(roll.at(x(100), layout.yOfNote(64) + 1), PianoRoll::colour(8));  // E4 from 90
  // The playback's first slots hold the first touch's C4, on channel 9.
  EXPECT_EQ(roll.at(x(160), layout.yOfNote(60) + 1), PianoRoll::colour(9));
}

// A long run's roll stays within the widest picture: time is compressed.
TEST_F(RollCommand, RollOfALongRunStaysWithinItsWidth) {
  CommandResult run = pixitone("run " + kExamples + "/scale.script --frames 150000 --roll " + path("roll.png"));
  ASSERT_EQ(run.status, 0) << run.err;
  Picture roll = readPng(path("roll.png"));
  EXPECT_LE(roll.width, PianoRoll::kLeft + PianoRoll::kDefaultMaxColumns + 4);
  EXPECT_GE(roll.width, PianoRoll::kLeft + PianoRoll::kDefaultMaxColumns / 2);
}

}  // namespace
