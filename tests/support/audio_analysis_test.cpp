#include "audio_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>

#include "wav_reader.h"
#include "wav_writer.h"

namespace pixitone::test {
namespace {

constexpr double kRate = 48000.0;

std::vector<double> sine(double frequency, double amplitude, size_t length, double phase = 0.3) {
  std::vector<double> out(length);
  for (size_t n = 0; n < length; ++n)
    out[n] = amplitude * std::sin(2 * std::numbers::pi * frequency * n / kRate + phase);
  return out;
}

// Naive square wave: `high` of each period at +amplitude, the rest at -amplitude.
std::vector<double> square(double frequency, double high, double amplitude, size_t length) {
  std::vector<double> out(length);
  for (size_t n = 0; n < length; ++n) {
    const double position = std::fmod(frequency * n / kRate + 0.123, 1.0);
    out[n] = position < high ? amplitude : -amplitude;
  }
  return out;
}

TEST(AudioAnalysis, FundamentalOfSineAndSquare) {
  struct Case {
    double frequency;
    bool isSquare;
  };
  for (const Case c :
       {Case{130.0, false}, Case{260.687, true}, Case{523.3, true}, Case{1999.7, false}, Case{4186.0, true}}) {
    const auto signal = c.isSquare ? square(c.frequency, 0.375, 8000, 48000) : sine(c.frequency, 9000, 48000);
    const double measured = fundamentalFrequency(signal, kRate);
    // Naive squares put edges on whole samples; the estimate still averages out.
    EXPECT_NEAR(measured, c.frequency, c.frequency * (c.isSquare ? 2e-4 : 1e-5)) << c.frequency;
  }
}

TEST(AudioAnalysis, FundamentalNeedsTwoCycles) {
  EXPECT_EQ(fundamentalFrequency(std::vector<double>(1000, 5.0), kRate), 0.0);
  EXPECT_EQ(fundamentalFrequency(sine(10.0, 1.0, 4800, -std::numbers::pi / 2), kRate), 0.0);
}

TEST(AudioAnalysis, FundamentalIgnoresRingingNearTheExtremes) {
  auto signal = square(440.0, 0.5, 1000, 48000);
  for (size_t n = 0; n < signal.size(); ++n) signal[n] += 150 * std::sin(2 * std::numbers::pi * 15000 * n / kRate);
  EXPECT_NEAR(fundamentalFrequency(signal, kRate), 440.0, 440.0 * 2e-4);
}

TEST(AudioAnalysis, HighFraction) {
  for (int highSteps = 1; highSteps <= 7; ++highSteps) {
    const auto signal = square(250.0, highSteps / 8.0, 3000, 48000);
    EXPECT_NEAR(highFraction(signal), highSteps / 8.0, 2e-3) << highSteps;
  }
  EXPECT_EQ(highFraction(std::vector<double>(100, -7.0)), 0.0);
  EXPECT_DOUBLE_EQ(highFraction(std::vector<double>{0, 1, 2, 3}, 1.5), 0.5);
}

TEST(AudioAnalysis, ToneAmplitudeSeparatesMixedTones) {
  auto signal = sine(440.0, 1000, 48000);
  const auto other = sine(1234.5, 250, 48000, 1.0);
  for (size_t n = 0; n < signal.size(); ++n) signal[n] += other[n];
  EXPECT_NEAR(toneAmplitude(signal, kRate, 440.0), 1000, 5);
  EXPECT_NEAR(toneAmplitude(signal, kRate, 1234.5), 250, 2);
  EXPECT_LT(toneAmplitude(signal, kRate, 3000.0), 1e-3);
}

TEST(AudioAnalysis, RmsAndDecibels) {
  EXPECT_NEAR(rms(sine(1000.0, 2.0, 48000)), std::sqrt(2.0), 1e-4);
  EXPECT_DOUBLE_EQ(rms(std::vector<double>{3, -3, 3, -3}), 3.0);
  EXPECT_DOUBLE_EQ(rms({}), 0.0);
  EXPECT_NEAR(decibels(1.0, 1000.0), -60.0, 1e-12);
  EXPECT_EQ(decibels(0.0, 1.0), -400.0);
}

TEST(AudioAnalysis, ChannelOfInterleaved) {
  const std::vector<int16_t> interleaved = {1, -1, 2, -2, 3, -3};
  EXPECT_EQ(channelOf(interleaved, 2, 0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(channelOf(interleaved, 2, 1), (std::vector<double>{-1, -2, -3}));
  EXPECT_TRUE(channelOf(interleaved, 2, 2).empty());
}

class WavFiles : public ::testing::Test {
 protected:
  std::filesystem::path directory =
      std::filesystem::temp_directory_path() /
      ("pixitone-wav-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  void SetUp() override { std::filesystem::create_directories(directory); }
  void TearDown() override { std::filesystem::remove_all(directory); }
};

TEST_F(WavFiles, RoundTrip) {
  std::vector<int16_t> samples;
  for (int n = 0; n < 4800; ++n) {
    samples.push_back(static_cast<int16_t>(n * 13 - 32768));
    samples.push_back(static_cast<int16_t>(32767 - n * 7));
  }
  const std::string path = (directory / "tone.wav").string();
  std::string error;
  ASSERT_TRUE(writeWav(path, samples, 48000, &error)) << error;
  std::vector<int16_t> back;
  int rate = 0;
  int channels = 0;
  ASSERT_TRUE(readWav(path, back, rate, channels, &error)) << error;
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(back, samples);
}

TEST_F(WavFiles, EmptyRoundTrip) {
  const std::string path = (directory / "empty.wav").string();
  std::string error;
  ASSERT_TRUE(writeWav(path, {}, 48000, &error)) << error;
  std::vector<int16_t> back = {1, 2};
  int rate = 0;
  int channels = 0;
  ASSERT_TRUE(readWav(path, back, rate, channels, &error)) << error;
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(channels, 2);
}

TEST_F(WavFiles, BadInputGivesAnError) {
  std::string error;
  EXPECT_FALSE(writeWav((directory / "odd.wav").string(), {1, 2, 3}, 48000, &error));
  EXPECT_NE(error.find("stereo frames"), std::string::npos) << error;
  EXPECT_FALSE(writeWav((directory / "rate.wav").string(), {1, 2}, 0, &error));
  EXPECT_NE(error.find("sample rate"), std::string::npos) << error;
  EXPECT_FALSE(writeWav((directory / "missing" / "x.wav").string(), {1, 2}, 48000, &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_FALSE(writeWav((directory / "quiet.wav").string(), {1, 2, 3}, 48000, nullptr));

  const auto junk = directory / "junk.wav";
  std::FILE* file = std::fopen(junk.string().c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("RIFF, but not really a sound file at all", file);
  std::fclose(file);
  std::vector<int16_t> samples;
  int rate = 0;
  int channels = 0;
  EXPECT_FALSE(readWav(junk.string(), samples, rate, channels, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
  EXPECT_FALSE(readWav((directory / "absent.wav").string(), samples, rate, channels, &error));
}

}  // namespace
}  // namespace pixitone::test
