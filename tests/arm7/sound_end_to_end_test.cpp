// Sound measured from the rendered audio, with both real programs booted:
// a touched column's pitch, the duty steps, the drone and the lift. One run
// also goes through the headless runner and is measured from its WAV file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <span>

#include "audio_analysis.h"
#include "instrument_run.h"
#include "wav_reader.h"
#include "wav_writer.h"

namespace pixitone::testing {
namespace {

constexpr double kRate = 48000;

// First output sample of a frame (sample n lies at tick n * ticks/s / 48000).
std::size_t sampleOf(uint32_t frame) {
  return static_cast<std::size_t>(static_cast<uint64_t>(frame) * host::Machine::kTicksPerFrame * 48000 /
                                  host::Psg::kTicksPerSecond);
}

// The left channel of frames [from, to).
std::vector<double> window(const std::vector<double>& left, uint32_t from, uint32_t to) {
  std::size_t begin = sampleOf(from), end = std::min(sampleOf(to), left.size());
  if (begin >= end) return {};
  return std::vector<double>(left.begin() + begin, left.begin() + end);
}

std::vector<double> leftOf(const std::vector<int16_t>& interleaved) { return test::channelOf(interleaved, 2, 0); }

// Touching column 1 of the lower band (45, 150) from frame 10 to frame 70.
const char* kTouchSecond = "10 touch 45 150\n70 lift\n";

TEST(SoundEndToEnd, TouchedColumnSoundsAt293HzAndTheLiftSilencesIt) {
  InstrumentRun run = runInstrument({.script = kTouchSecond, .frames = 110, .recordWrites = false});
  std::vector<double> left = leftOf(run.machine->audio());
  ASSERT_GE(left.size(), sampleOf(110) - 1);

  std::vector<double> touched = window(left, 15, 68);
  double frequency = test::fundamentalFrequency(touched, kRate);
  EXPECT_NEAR(frequency, 293.0, 293.0 * 0.005);
  double touchedRms = test::rms(touched);
  EXPECT_GT(touchedRms, 1000.0);

  // Before the first touch and after the lift: nothing sounds.
  EXPECT_LT(test::rms(window(left, 0, 10)), 1.0);
  double liftedRms = test::rms(window(left, 72, 110));
  EXPECT_LT(liftedRms, touchedRms * 1e-4) << "RMS after the lift " << liftedRms;
}

struct DutyWindow {
  const char* name;
  uint32_t from, to;  // frames
  double highFraction;
};

// Up or Down for one frame every 40 frames (beyond the key time-out); each
// step reaches channel 8 with the next live-tone command.
std::string dutyScript(const char* key, int presses) {
  std::string script = "10 touch 45 150\n";
  for (int press = 1; press <= presses; press++) {
    script += std::to_string(40 * press) + " down " + key + "\n";
    script += std::to_string(40 * press + 1) + " up " + key + "\n";
  }
  return script;
}

void checkDutyWindows(const std::string& script, uint32_t frames, std::span<const DutyWindow> windows) {
  InstrumentRun run = runInstrument({.script = script, .frames = frames, .recordWrites = false});
  std::vector<double> left = leftOf(run.machine->audio());
  for (const DutyWindow& w : windows) {
    std::vector<double> samples = window(left, w.from, w.to);
    ASSERT_FALSE(samples.empty()) << w.name;
    EXPECT_NEAR(test::highFraction(samples), w.highFraction, 0.005) << w.name;
    EXPECT_NEAR(test::fundamentalFrequency(samples, kRate), 293.0, 293.0 * 0.005) << w.name;
  }
}

TEST(SoundEndToEnd, DutyStepsSetTheHighFraction) {
  // Duty code d is high for (d + 1) / 8 of a period; the code wraps modulo 8.
  const DutyWindow up[] = {
      {"duty 3 at start", 15, 39, 4 / 8.0},
      {"one Up: duty 4", 44, 79, 5 / 8.0},
      {"two Ups: duty 5", 84, 119, 6 / 8.0},
      {"three Ups: duty 6", 124, 159, 7 / 8.0},
      {"five Ups: duty 8 is code 0", 204, 239, 1 / 8.0},
  };
  checkDutyWindows(dutyScript("UP", 5), 240, up);
  const DutyWindow down[] = {
      {"one Down: duty 2", 44, 79, 3 / 8.0},
      {"two Downs: duty 1", 84, 119, 2 / 8.0},
      {"three Downs: duty 0", 124, 159, 1 / 8.0},
      {"five Downs: duty -2 is code 6", 204, 239, 7 / 8.0},
  };
  checkDutyWindows(dutyScript("DOWN", 5), 240, down);
}

TEST(SoundEndToEnd, DroneAdds130HzNextToTheLiveTone) {
  // L at frame 40 switches the drone on, L at frame 80 off again.
  InstrumentRun run = runInstrument(
      {.script = "10 touch 45 150\n40 down L\n41 up L\n80 down L\n81 up L\n", .frames = 115, .recordWrites = false});
  std::vector<double> left = leftOf(run.machine->audio());
  std::vector<double> before = window(left, 15, 39), during = window(left, 45, 79), after = window(left, 85, 115);

  double droneBefore = test::toneAmplitude(before, kRate, 130);
  double drone = test::toneAmplitude(during, kRate, 130);
  double droneAfter = test::toneAmplitude(after, kRate, 130);
  double live = test::toneAmplitude(during, kRate, 293);
  EXPECT_GT(test::decibels(drone, droneBefore), 40.0) << "130 Hz level, drone on vs before";
  EXPECT_GT(test::decibels(drone, droneAfter), 40.0) << "130 Hz level, drone on vs switched off";
  // Both are square waves of duty 3 at volume 100: equal fundamentals.
  EXPECT_NEAR(test::decibels(drone, live), 0.0, 1.0) << "drone vs live tone";
  EXPECT_NEAR(test::decibels(live, test::toneAmplitude(before, kRate, 293)), 0.0, 0.5)
      << "live tone level with the drone on";
  // The drone's peak is at 130 Hz, not a few hertz off.
  EXPECT_GT(test::decibels(drone, test::toneAmplitude(during, kRate, 125)), 20.0);
  EXPECT_GT(test::decibels(drone, test::toneAmplitude(during, kRate, 135)), 20.0);
}

TEST(SoundEndToEnd, RunnerWavFileHoldsTheSameSound) {
  std::string dir = ::testing::TempDir();
  std::string scriptPath = dir + "/sound_touch_second.script";
  std::string wavPath = dir + "/sound_touch_second.wav";
  {
    std::ofstream script(scriptPath);
    script << kTouchSecond;
  }
  std::remove(wavPath.c_str());
  std::string command =
      std::string("'") + PIXITONE_RUNNER + "' run '" + scriptPath + "' --frames 110 --wav '" + wavPath + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::vector<int16_t> samples;
  int rate = 0, channels = 0;
  std::string error;
  ASSERT_TRUE(readWav(wavPath, samples, rate, channels, &error)) << error;
  EXPECT_EQ(rate, 48000);
  ASSERT_EQ(channels, 2);
  std::vector<double> left = leftOf(samples);
  ASSERT_GE(left.size(), sampleOf(110) - 1);

  std::vector<double> touched = window(left, 15, 68);
  EXPECT_NEAR(test::fundamentalFrequency(touched, kRate), 293.0, 293.0 * 0.005);
  EXPECT_NEAR(test::highFraction(touched), 0.5, 0.005);
  EXPECT_LT(test::rms(window(left, 72, 110)), test::rms(touched) * 1e-4);
  // Right channel: the centre-panned tone on both sides.
  std::vector<double> right = test::channelOf(samples, 2, 1);
  EXPECT_EQ(right, left);

  InstrumentRun run = runInstrument({.script = kTouchSecond, .frames = 110, .recordWrites = false});
  EXPECT_TRUE(run.machine->audio() == samples) << "the file differs from the sound rendered in the test";
}

}  // namespace
}  // namespace pixitone::testing
