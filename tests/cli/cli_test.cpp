// The pixitone command as a user runs it: scripts in, files out, clear
// messages and exit status 2 for bad input, identical output on every run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CommandResult {
  int status;
  std::string output;  // stdout and stderr together
};

CommandResult runPixitone(const std::string& arguments) {
  std::string command = std::string(PIXITONE_BINARY) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (std::size_t count = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class Workspace : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pixitone-cli-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name)) << text;
    return path(name);
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir_;
};

TEST_F(Workspace, MalformedScriptsAreRefusedBeforeAnythingRuns) {
  struct Case {
    const char* name;
    const char* script;
    const char* message;  // after "FILE:"
  };
  const Case cases[] = {
      {"unknown action", "10 tap 4 5\n", "1: unknown action \"tap\""},
      {"unknown button", "# comment\n10 down A Q\n", "2: unknown button \"Q\""},
      {"x outside", "10 touch 256 10\n", "1: touch 256 10 is outside the 256x192 screen"},
      {"y outside", "10 touch 10 192\n", "1: touch 10 192 is outside the 256x192 screen"},
      {"negative", "10 touch -1 10\n", "1: touch -1 10 is outside the 256x192 screen"},
      {"backwards", "20 lift\n10 lift\n", "2: frame 10 comes before frame 20"},
      {"frame not a number", "ten lift\n", "1: frame \"ten\" is not a number"},
      {"missing coordinates", "10 touch 5\n", "1: touch needs X and Y"},
      {"button missing", "10 down\n", "1: down needs at least one button"},
      {"lid", "10 lid ajar\n", "1: lid needs \"close\" or \"open\""},
      {"no action", "10\n", "1: expected FRAME ACTION"},
      {"lift with argument", "10 lift 3\n", "1: lift takes no arguments"},
  };
  for (const Case& c : cases) {
    std::string script = write("bad.script", c.script);
    std::string trace = path("trace.txt");
    CommandResult result = runPixitone("run " + script + " --trace " + trace);
    EXPECT_EQ(result.status, 2) << c.name;
    EXPECT_NE(result.output.find(script + ":" + c.message), std::string::npos) << c.name << ": " << result.output;
    EXPECT_FALSE(fs::exists(trace)) << c.name << ": nothing may run";
  }
}

TEST_F(Workspace, UnreadableInputsAndUnwritableOutputsGiveClearErrors) {
  std::string good = write("good.script", "10 touch 45 150\n");
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"run " + path("missing.script"), 2, path("missing.script") + ": cannot read the script: No such file or directory"},
      {"run " + good + " --png " + path("no/such/dir/out.png"), 2, "cannot write " + path("no/such/dir/out.png")},
      {"run " + good + " --fifo " + dir_.string(), 2, "it is a directory"},
      {"run " + good + " --shot 500=" + path("late.png"), 2, "--shot 500 is past the run's last frame (69)"},
      {"run " + good + " --shot x=" + path("a.png"), 2, "--shot expects a frame number"},
      {"--arm9 " + path("none.so") + " run " + good, 1, "cannot open program " + path("none.so")},
      {"--arm7 " + good + " run " + good, 1, "not a program module: " + good},
  };
  for (const Case& c : cases) {
    CommandResult result = runPixitone(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << "\n" << result.output;
  }
}

TEST_F(Workspace, TheSameScriptGivesByteIdenticalOutputs) {
  std::string script = write("play.script",
                             "5 down Y A\n40 touch 45 150\n60 touch 135 50\n80 lift\n90 up Y\n92 up A\n"
                             "120 down L\n121 up L\n130 touch 230 150\n160 lift\n");
  std::string outputs[2];
  for (int run = 0; run < 2; run++) {
    std::string prefix = path("run" + std::to_string(run));
    CommandResult result = runPixitone("run " + script + " --frames 300 --trace " + prefix + ".trace --fifo " +
                                       prefix + ".fifo --console 100=" + prefix + ".console --png " + prefix +
                                       ".png --shot 50=" + prefix + ".shot.png --wav " + prefix + ".wav");
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* suffix : {".trace", ".fifo", ".console", ".png", ".shot.png", ".wav"}) {
      std::string content = read(prefix + suffix);
      ASSERT_FALSE(content.empty()) << suffix;
      outputs[run] += std::string(suffix) + ":" + std::to_string(content.size()) + ":" + content;
    }
  }
  EXPECT_TRUE(outputs[0] == outputs[1]);
}

// --from FRAME: the run still starts at power-on, but the sound, the pairs
// and the writes written start at FRAME, so each output is the tail of the
// whole run's.
TEST_F(Workspace, FromWritesTheTailOfTheWholeRun) {
  std::string script = write("from.script", "5 down Y A\n40 touch 45 150\n80 lift\n90 up Y\n92 up A\n130 touch 135 50\n");
  const char* suffixes[] = {".trace", ".fifo", ".wav"};
  std::map<std::string, std::string> whole, tail;
  for (auto [prefix, from] : {std::pair{std::string("whole"), std::string()}, {"tail", " --from 120"}}) {
    std::string base = path(prefix);
    CommandResult result = runPixitone("run " + script + " --frames 200" + from + " --trace " + base + ".trace --fifo " +
                                       base + ".fifo --wav " + base + ".wav");
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* suffix : suffixes) (prefix == "whole" ? whole : tail)[suffix] = read(base + suffix);
  }
  for (const char* text : {".trace", ".fifo"}) {
    std::string expected;
    std::istringstream lines(whole[text]);
    for (std::string line; std::getline(lines, line);) {
      if (std::stoul(line.substr(0, line.find(' '))) >= 120) expected += line + "\n";
    }
    ASSERT_FALSE(expected.empty()) << text;
    EXPECT_TRUE(tail[text] == expected) << text;
  }
  const std::string& wav = tail[".wav"];
  ASSERT_GT(wav.size(), 44u);
  std::string data = wav.substr(44);
  // 80 frames of 802 or 803 stereo samples, the last bytes of the whole run's sound.
  EXPECT_GE(data.size(), 80u * 802 * 4);
  EXPECT_LE(data.size(), 80u * 803 * 4);
  EXPECT_TRUE(whole[".wav"].ends_with(data));
  uint32_t riff, dataSize;
  std::memcpy(&riff, wav.data() + 4, 4);
  std::memcpy(&dataSize, wav.data() + 40, 4);
  EXPECT_EQ(dataSize, data.size());
  EXPECT_EQ(riff, data.size() + 36);
}

TEST_F(Workspace, OutputsHaveTheDocumentedFormats) {
  std::string script = write("touch.script", "3 touch 45 150\n");
  std::string prefix = path("out");
  CommandResult result = runPixitone("run " + script + " --frames 6 --trace " + prefix + ".trace --fifo " + prefix +
                                     ".fifo --console 5=" + prefix + ".console");
  ASSERT_EQ(result.status, 0) << result.output;
  // One pair per frame; the touch reaches the main processor one frame later.
  EXPECT_EQ(read(prefix + ".fifo"),
            "0 10001 0\n1 10001 0\n2 10001 0\n3 10001 0\n4 10001 293\n5 10001 293\n");
  std::string trace = read(prefix + ".trace");
  EXPECT_EQ(trace.substr(0, trace.find('\n')), "0 0 arm9 0x04000304 16 0x8203");
  EXPECT_NE(trace.find("4 192 arm7 0x04000480 32 0xE3400064\n4 192 arm7 0x04000488 16 0xE40B\n"),
            std::string::npos);
  std::string console = read(prefix + ".console");
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 24);
  EXPECT_EQ(console.substr(0, console.find('\n')), "Pixitone 1.00");
}

TEST_F(Workspace, TheDemoRendersTheSameBytesEveryTime) {
  std::string first, second;
  for (std::string* content : {&first, &second}) {
    CommandResult result = runPixitone("demo --wav " + path("demo.wav") + " --png " + path("demo.png"));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("demo rendered to " + path("demo.wav") + " and " + path("demo.png")),
              std::string::npos);
    *content = read(path("demo.wav")) + read(path("demo.png"));
  }
  EXPECT_TRUE(first == second);
  // 20 to 40 seconds of 48 kHz 16-bit stereo after a 44-byte header.
  double seconds = static_cast<double>(fs::file_size(path("demo.wav")) - 44) / (48000 * 4);
  EXPECT_GT(seconds, 20.0);
  EXPECT_LT(seconds, 40.0);
}

}  // namespace
