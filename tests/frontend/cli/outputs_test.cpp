// What `pixitone run` and `pixitone demo` write besides WAV, as a user gets
// it: FLAC and Ogg Vorbis sound decoded and held against the WAV of the
// same run.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_analysis.h"
#include "command_workspace.h"
#include "wav_reader.h"

namespace {

namespace fs = std::filesystem;

const std::string kExamples = PIXITONE_EXAMPLES_DIR;

using pixitone::testing::CommandResult;
using pixitone::testing::slurp;

class Outputs : public pixitone::testing::CommandWorkspace {
 protected:
  std::vector<int16_t> decode(const std::string& file) const {
    std::vector<int16_t> samples;
    int rate = 0, channels = 0;
    std::string error;
    EXPECT_TRUE(pixitone::readWav(file, samples, rate, channels, &error)) << error;
    EXPECT_EQ(rate, 48000) << file;
    EXPECT_EQ(channels, 2) << file;
    return samples;
  }

  // A stream whose header leaves the length unknown, read to its end.
  std::vector<int16_t> decodeStream(const std::string& file) const {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    EXPECT_NE(sound, nullptr) << file << ": " << sf_strerror(nullptr);
    if (sound == nullptr) return {};
    EXPECT_EQ(info.channels, 2);
    std::vector<int16_t> samples, block(2 * 4096);
    for (sf_count_t got; (got = sf_readf_short(sound, block.data(), 4096)) > 0;) {
      samples.insert(samples.end(), block.begin(), block.begin() + 2 * got);
    }
    sf_close(sound);
    return samples;
  }
};

// FLAC is lossless: the samples are the WAV's, one for one.
TEST_F(Outputs, FlacHoldsTheSamplesOfTheWav) {
  std::string script = kExamples + "/demo.script";
  CommandResult run = pixitone("run " + script + " --wav " + path("a.wav") + " --audio " + path("a.FLAC"));
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<int16_t> wav = decode(path("a.wav"));
  std::vector<int16_t> flac = decode(path("a.FLAC"));
  ASSERT_GT(wav.size(), 48000u * 2 * 10);  // the demo is over 10 s long
  EXPECT_TRUE(wav == flac) << "FLAC has " << flac.size() << " samples, WAV " << wav.size();
  EXPECT_EQ(slurp(path("a.FLAC")).substr(0, 4), "fLaC");
  EXPECT_LT(fs::file_size(path("a.FLAC")), fs::file_size(path("a.wav")) * 3 / 4);
}

// Through a pipe nothing can be rewritten: the header leaves the length
// unknown, and the stream decodes to the same samples.
TEST_F(Outputs, FlacToAPipeDecodesToTheSamples) {
  std::string script = kExamples + "/scale.script";
  CommandResult wav = pixitone("run " + script + " --wav " + path("a.wav"));
  ASSERT_EQ(wav.status, 0) << wav.err;
  CommandResult piped =
      pixitone("run " + script + " --audio /dev/stdout --audio-format flac", "| cat >" + path("piped.flac"));
  ASSERT_EQ(piped.status, 0) << piped.err;
  ASSERT_EQ(mkfifo(path("fifo.flac").c_str(), 0600), 0);
  std::thread reader([&] { std::system(("cat " + path("fifo.flac") + " >" + path("fifo-read.flac")).c_str()); });
  CommandResult fifo = pixitone("run " + script + " --audio " + path("fifo.flac"));
  reader.join();
  ASSERT_EQ(fifo.status, 0) << fifo.err;
  std::vector<int16_t> expected = decode(path("a.wav"));
  EXPECT_TRUE(decodeStream(path("piped.flac")) == expected);
  EXPECT_TRUE(decodeStream(path("fifo-read.flac")) == expected);
}

// Vorbis is lossy: the same length, and in every tenth of a second about
// the level of the WAV and the same note.
TEST_F(Outputs, OggHasTheLengthLevelAndPitchOfTheWav) {
  std::string script = kExamples + "/scale.script";
  CommandResult run = pixitone("run " + script + " --wav " + path("a.wav"));
  ASSERT_EQ(run.status, 0) << run.err;
  run = pixitone("run " + script + " --audio " + path("a.ogg"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(slurp(path("a.ogg")).substr(0, 4), "OggS");
  std::vector<int16_t> wavSamples = decode(path("a.wav")), oggSamples = decode(path("a.ogg"));
  ASSERT_EQ(oggSamples.size(), wavSamples.size());
  std::vector<double> wav = pixitone::test::channelOf(wavSamples, 2, 0);
  std::vector<double> ogg = pixitone::test::channelOf(oggSamples, 2, 0);
  constexpr std::size_t kWindow = 4800;
  int tones = 0;
  for (std::size_t start = 0; start + kWindow <= wav.size(); start += kWindow) {
    std::span<const double> w(wav.data() + start, kWindow), o(ogg.data() + start, kWindow);
    double level = pixitone::test::rms(w);
    EXPECT_NEAR(pixitone::test::rms(o), level, 0.1 * level + 30) << "at sample " << start;
    double pitch = pixitone::test::fundamentalFrequency(w, 48000);
    if (level > 1000 && pitch > 100) {
      tones++;
      EXPECT_NEAR(pixitone::test::fundamentalFrequency(o, 48000), pitch, 0.02 * pitch) << "at sample " << start;
    }
  }
  EXPECT_GT(tones, 20);  // the scale sounds for most of its windows
}

TEST_F(Outputs, DemoWritesFlac) {
  CommandResult demo = pixitone("demo --audio " + path("demo.flac") + " --png " + path("demo.png"));
  ASSERT_EQ(demo.status, 0) << demo.err;
  CommandResult run = pixitone("run " + kExamples + "/demo.script --wav " + path("demo.wav"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(decode(path("demo.flac")) == decode(path("demo.wav")));
}

// A name that says no format, or a format that is none, is refused before
// anything runs, and nothing is written.
TEST_F(Outputs, AudioFormatMistakesAreRefused) {
  struct Case {
    std::string arguments;
    std::string message;
  };
  std::string script = kExamples + "/scale.script";
  const Case cases[] = {
      {"run " + script + " --audio " + path("a.mp3"), "end it in .wav, .flac or .ogg, or give --audio-format"},
      {"run " + script + " --audio " + path("a.flac") + " --audio-format mp3", "\"mp3\" is not a format"},
      {"run " + script + " --audio-format flac", "--audio-format needs --audio FILE"},
      {"run " + script + " --png " + path("a.flac") + " --audio " + path("a.flac"), "both write"},
      {"demo --png " + path("d.png"), "the demo needs --wav FILE or --audio FILE"},
      {"run " + script + " --roll " + path("no/roll.png"), "no folder"},
      {"run " + script + " --roll " + path("r.png") + " --audio " + path("r.png") + " --audio-format flac",
       "--audio and --roll both write"},
  };
  for (const Case& c : cases) {
    CommandResult result = pixitone(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << "\n" << result.err;
    EXPECT_TRUE(fs::is_empty(dir_) || (fs::directory_iterator(dir_)->path().filename() == "stderr.txt" &&
                                       std::distance(fs::directory_iterator(dir_), fs::directory_iterator()) == 1))
        << c.arguments << " left a file behind";
  }
}

// Stopped by a signal while FLAC is being encoded on its own thread: exit
// 130, and neither the file nor a temporary one is left.
TEST_F(Outputs, InterruptedFlacLeavesNothing) {
  std::string flac = path("long.flac");
  pid_t child = ::fork();
  if (child == 0) {
    ::execl(PIXITONE_BINARY, PIXITONE_BINARY, "run", (kExamples + "/scale.script").c_str(), "--frames", "600000",
            "--audio", flac.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ::kill(child, SIGINT);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
  for (const auto& entry : fs::directory_iterator(dir_)) ADD_FAILURE() << "left behind: " << entry.path();
}

}  // namespace
