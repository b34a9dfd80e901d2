// The FLAC encoder against libFLAC's decoder (through libsndfile), which
// checks every frame's CRCs: sound of every length around the block size,
// and sound that is hard to predict, decodes to the samples given.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio_writer.h"
#include "flac_encoder.h"

namespace pixitone {
namespace {

std::vector<int16_t> decode(const std::string& path, sf_count_t* frames) {
  SF_INFO info{};
  SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(sound, nullptr) << sf_strerror(nullptr);
  if (sound == nullptr) return {};
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 48000);
  *frames = info.frames;
  std::vector<int16_t> samples, block(2 * 4096);
  for (sf_count_t got; (got = sf_readf_short(sound, block.data(), 4096)) > 0;) {
    samples.insert(samples.end(), block.begin(), block.begin() + 2 * got);
  }
  sf_close(sound);
  return samples;
}

std::string scratch(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("pixitone-flac-" + std::to_string(::getpid()) + "-" + name))
      .string();
}

// Written in pieces of `piece` samples, the way a run hands over frames.
void writeFlac(const std::string& path, const std::vector<int16_t>& samples, std::size_t piece) {
  OutputFile file(path);
  AudioStream stream(file, AudioFormat::Flac, 48000);
  for (std::size_t at = 0; at < samples.size(); at += piece) {
    stream.append(samples.data() + at, std::min(piece, samples.size() - at));
  }
  stream.finish();
}

TEST(FlacEncoder, EveryKindOfSoundDecodesToItsSamples) {
  std::mt19937 random(7);
  auto noise = [&](int amplitude) {
    return static_cast<int16_t>(std::uniform_int_distribution<int>(-amplitude, amplitude)(random));
  };
  struct Case {
    std::string name;
    std::size_t frames;
    std::function<std::pair<int16_t, int16_t>(std::size_t)> sample;
  };
  const Case cases[] = {
      {"empty", 0, nullptr},
      {"one frame", 1,
       [](std::size_t) {
         return std::pair<int16_t, int16_t>{-5, 7};
       }},
      {"silence", 3 * 4096,
       [](std::size_t) {
         return std::pair<int16_t, int16_t>{0, 0};
       }},
      {"centred square, a block and one", 4097,
       [](std::size_t i) {
         int16_t v = (i / 55) % 2 ? 12000 : -12000;
         return std::pair{v, v};
       }},
      {"full-scale extremes", 5000,
       [](std::size_t i) {
         int16_t v = i % 2 ? 32767 : -32768;
         return std::pair<int16_t, int16_t>{v, static_cast<int16_t>(-1 - v)};
       }},
      {"noise, left apart from right", 2 * 4096 + 100,
       [&](std::size_t) {
         return std::pair{noise(32767), noise(300)};
       }},
      {"slow sine and a spike", 4096 + 4095,
       [](std::size_t i) {
         auto v = static_cast<int16_t>(20000 * std::sin(i / 300.0));
         return std::pair<int16_t, int16_t>{v, static_cast<int16_t>(i == 3000 ? 32767 : v / 2)};
       }},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> samples;
    for (std::size_t i = 0; i < c.frames; i++) {
      auto [left, right] = c.sample(i);
      samples.push_back(left);
      samples.push_back(right);
    }
    std::string path = scratch("case.flac");
    for (std::size_t piece : {std::size_t{1604}, std::size_t{2 * 4096}, std::size_t{2}}) {
      if (piece == 2 && c.frames > 5000) continue;
      writeFlac(path, samples, piece);
      sf_count_t frames = -1;
      EXPECT_TRUE(decode(path, &frames) == samples) << c.name << " in pieces of " << piece;
      // The header's length; 0, an empty stream's, is how the format says "unknown".
      if (c.frames > 0) {
        EXPECT_EQ(frames, static_cast<sf_count_t>(c.frames)) << c.name << ": the header's length";
      }
    }
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace pixitone
