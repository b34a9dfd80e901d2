// The pixitone command as a user runs it: scripts in, files out, clear
// messages and exit status 2 for bad input, identical output on every run;
// hostile input (malformed scripts, mistyped options, outputs that cannot be
// written, wrong modules, signals) refused or survived with exact messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kBuildDir = fs::path(PIXITONE_BINARY).parent_path().string();

struct CommandResult {
  int status;
  std::string output;  // stdout and stderr together
  std::string out;     // stdout alone
  std::string err;     // stderr alone
};

std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sanitizer build notes once per run that it cannot follow the
// machine's context switches; that line is not the program's.
std::string withoutSanitizerNotes(const std::string& text) {
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("==") && line.find("doesn't fully support makecontext/swapcontext") != std::string::npos)
      continue;
    kept += line + "\n";
  }
  return kept;
}

// Runs pixitone through the shell; environment is put before the command
// ("TMPDIR=... ").
CommandResult runPixitone(const std::string& arguments, const std::string& environment = "") {
  static int calls = 0;
  std::string base =
      (fs::temp_directory_path() / ("pixitone-cli-out-" + std::to_string(::getpid()) + "-" + std::to_string(calls++)))
          .string();
  std::string command =
      environment + std::string(PIXITONE_BINARY) + " " + arguments + " >" + base + ".out 2>" + base + ".err";
  int status = std::system(command.c_str());
  CommandResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", slurp(base + ".out"),
                       withoutSanitizerNotes(slurp(base + ".err"))};
  result.output = result.out + result.err;
  fs::remove(base + ".out");
  fs::remove(base + ".err");
  return result;
}

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int index = 0; index < times; index++) result += text;
  return result;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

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
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
  static std::string read(const std::string& file) { return slurp(file); }
  // Names in the workspace other than the ones a test made on purpose.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

// A case of the tables below: the command's arguments, the exit status, and
// text that must appear in the first line of stderr (or stdout for status 0
// when stdoutLine is set).
struct Case {
  std::string name;
  std::string arguments;
  int status;
  std::string message;
};

// Each case as a table row on stdout (command, status, first line), for
// reading a run's results side by side.
void printRow(const std::string& command, const CommandResult& result) {
  std::string line = firstLine(result.err.empty() ? result.out : result.err);
  std::cout << "| `pixitone " << command << "` | " << result.status << " | " << line << " |\n";
}

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    CommandResult result = runPixitone(c.arguments);
    printRow(c.arguments, result);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos)
        << c.name << ": " << c.arguments << "\nexpected: " << c.message << "\ngot: " << result.output;
    if (c.status != 0) {
      EXPECT_TRUE(result.err.starts_with("pixitone: ")) << c.name << ": " << result.err;
      EXPECT_TRUE(result.out.empty()) << c.name << ": messages go to stderr, got " << result.out;
    }
  }
}

// Every line of a script class: malformed scripts refused before anything
// runs, with FILE:LINE:, and the forms that look odd but are accepted.
TEST_F(Workspace, ScriptsTable) {
  struct ScriptCase {
    const char* name;
    std::string script;
    int status;
    std::string message;  // after "FILE" (":LINE: ..." or ": ...")
  };
  const ScriptCase cases[] = {
      {"unknown action", "10 tap 4 5\n", 2, ":1: unknown action \"tap\""},
      {"unknown button", "# comment\n10 down A Q\n", 2, ":2: unknown button \"Q\""},
      {"x outside", "10 touch 256 10\n", 2, ":1: touch 256 10 is outside the 256x192 screen"},
      {"y outside", "10 touch 10 192\n", 2, ":1: touch 10 192 is outside the 256x192 screen"},
      {"negative", "10 touch -1 10\n", 2, ":1: touch -1 10 is outside the 256x192 screen"},
      {"huge coordinate", "10 touch 99999999999999999999 10\n", 2, ":1: touch 99999999999999999999 10 is outside"},
      {"backwards", "20 lift\n10 lift\n", 2, ":2: frame 10 comes before frame 20"},
      {"frame not a number", "ten lift\n", 2, ":1: frame \"ten\" is not a number"},
      {"frame 2^31", "2147483648 lift\n", 2, ":1: frame 2147483648 is out of range (0 to 2147483587)"},
      {"frame 2^63", "9223372036854775808 lift\n", 2, ":1: frame 9223372036854775808 is out of range"},
      {"frame 2^31-1", "2147483647 lift\n", 2, ":1: frame 2147483647 is out of range (0 to 2147483587)"},
      {"line 263", "10:263 lift\n", 2, ":1: line 263 is out of range (0 to 262)"},
      {"negative line", "10:-1 lift\n", 2, ":1: line -1 is out of range (0 to 262)"},
      {"line not a number", "10:x lift\n", 2, ":1: line \"x\" of frame 10 is not a number"},
      {"line missing", "10: lift\n", 2, ":1: line \"\" of frame 10 is not a number"},
      {"frame of a line not a number", "x:5 lift\n", 2, ":1: frame \"x\" is not a number"},
      {"line backwards", "10:50 lift\n10:20 lift\n", 2, ":2: frame 10:20 comes before frame 10:50"},
      {"line 0 after a line", "10:50 lift\n10 lift\n", 2, ":2: frame 10 comes before frame 10:50"},
      {"lines", "10 down A\n10:100 up A\n10:262 touch 4 5\n11:0 lift\n12:1 lift\n", 0, ""},
      {"missing coordinates", "10 touch 5\n", 2, ":1: touch needs X and Y"},
      {"one word too many", "10 touch 5 5 5\n", 2, ":1: touch takes X and Y: one word too many (\"5\")"},
      {"two words too many", "10 lid open now please\n", 2, ":1: lid takes close or open: 2 words too many"},
      {"button missing", "10 down\n", 2, ":1: down needs at least one button"},
      {"lid", "10 lid ajar\n", 2, ":1: lid needs \"close\" or \"open\""},
      {"no action", "10\n", 2, ":1: expected FRAME ACTION"},
      {"lift with argument", "10 lift 3\n", 2, ":1: lift takes no arguments, got \"3\""},
      {"NUL byte shown escaped", std::string("10 li\0ft\n", 9), 2, ":1: unknown action \"li\\0ft\""},
      {"control byte shown escaped", "10 down A\x01\n", 2, ":1: unknown button \"A\\x01\""},
      {"a long word cut short", std::string(100, 'x') + " lift\n", 2,
       ":1: frame \"" + std::string(48, 'x') + "... (100 bytes)\" is not a number"},
      {"too many words", "1 down" + repeated(" A", 25) + "\n", 2, ":1: too many words (a line has at most 26)"},
      {"26 words", "1 down" + repeated(" A", 24) + "\n", 0, ""},
      {"CR in the middle of a word", "10 down A\r\n20 up\rA\n", 2, ":2: up needs at least one button"},
      {"byte order mark skipped",
       "\xEF\xBB\xBF"
       "10 lift\n",
       0, ""},
      {"CR line ends", "10 down A\r20 up A\r", 0, ""},
      {"CR LF line ends", "10 down A\r\n20 up A\r\n", 0, ""},
      {"no events", "# nothing\n\n", 0, ""},
  };
  for (const ScriptCase& c : cases) {
    std::string script = write("case.script", c.script);
    std::string trace = path("trace.txt");
    fs::remove(trace);
    CommandResult result = runPixitone("run " + script + " --trace " + trace);
    printRow("run " + script + " --trace " + trace + "  # " + c.name, result);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.output;
    if (c.status != 0) {
      EXPECT_EQ(firstLine(result.err).find("pixitone: " + script + c.message), 0u) << c.name << ": " << result.err;
      EXPECT_FALSE(fs::exists(trace)) << c.name << ": nothing may run";
    } else {
      EXPECT_EQ(result.err, "") << c.name;
      EXPECT_TRUE(fs::exists(trace)) << c.name;
    }
  }

  // CR, CR LF and LF scripts mean the same.
  std::string pairs[3];
  const char* forms[3] = {"10 down A\n20 up A\n30 touch 45 150\n", "10 down A\r20 up A\r30 touch 45 150\r",
                          "10 down A\r\n20 up A\r\n30 touch 45 150\r\n"};
  for (int form = 0; form < 3; form++) {
    ASSERT_EQ(runPixitone("run " + write("form.script", forms[form]) + " --fifo " + path("form.fifo")).status, 0);
    pairs[form] = read(path("form.fifo"));
  }
  EXPECT_NE(pairs[0].find("31 10001 293"), std::string::npos);
  EXPECT_EQ(pairs[1], pairs[0]);
  EXPECT_EQ(pairs[2], pairs[0]);

  // An event takes effect at its scanline: the relay's second sample of a
  // frame is taken at line 80, so a touch from line 80 shows in the next
  // frame's pairs and one from line 81 a frame later, as one from frame 31.
  const std::pair<const char*, const char*> lines[] = {
      {"30:0 touch 45 150\n", "31 10001 293"},
      {"30:80 touch 45 150\n", "31 10001 293"},
      {"30:81 touch 45 150\n", "32 10001 293"},
      {"30:262 touch 45 150\n", "32 10001 293"},
  };
  for (const auto& [script, first] : lines) {
    ASSERT_EQ(runPixitone("run " + write("line.script", script) + " --frames 40 --fifo " + path("line.fifo")).status,
              0);
    std::istringstream fifo(read(path("line.fifo")));
    std::string pair;
    while (std::getline(fifo, pair) && pair.ends_with(" 0")) {
    }
    EXPECT_EQ(pair, first) << script;
  }

  // Files that cannot be read as scripts.
  std::string big = path("big.script");
  { std::ofstream(big) << "1 lift\n"; }
  fs::resize_file(big, (64u << 20) + 1);
  const std::vector<Case> files = {
      {"missing", "run " + path("missing.script"), 2,
       "pixitone: " + path("missing.script") + ": cannot read the script: No such file or directory"},
      {"directory", "run " + dir_.string(), 2,
       "pixitone: " + dir_.string() + ": cannot read the script: it is a directory"},
      {"endless", "run /dev/zero", 2,
       "pixitone: /dev/zero: cannot read the script: more than the 64 MiB a script may have"},
      {"too large", "run " + big, 2,
       "pixitone: " + big + ": cannot read the script: it has 67108865 bytes, more than the 64 MiB"},
  };
  expectCases(files);

  // Events after the last frame are warned about, once.
  std::string late = write("late.script", "5 down A\n50 up A\n60 down B\n");
  CommandResult result = runPixitone("run " + late + " --frames 40");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "pixitone: " + late +
                ":2: warning: frame 50 is past the run's last frame (39); 2 events from here on have no effect\n");
}

// Options of run and the command line as a whole.
TEST_F(Workspace, OptionsTable) {
  std::string good = write("good.script", "10 touch 45 150\n");
  std::string a = path("a.png"), b = path("b.png"), x = path("x.out");
  const std::vector<Case> cases = {
      {"--frames 0", "run " + good + " --frames 0 --shot 0=" + a, 2,
       "pixitone: --frames 0 is out of range (1 to 2147483647)"},
      {"--frames negative", "run " + good + " --frames -3", 2,
       "pixitone: --frames -3 is out of range (1 to 2147483647)"},
      {"--frames 2^31", "run " + good + " --frames 2147483648", 2, "pixitone: --frames 2147483648 is out of range"},
      {"--frames 2^64", "run " + good + " --frames 18446744073709551616", 2, "is out of range (1 to 2147483647)"},
      {"--frames text", "run " + good + " --frames ten", 2, "pixitone: --frames \"ten\" is not a number"},
      {"an empty file name", "run " + good + " --png ''", 2, "pixitone: --png needs a file name, got \"\""},
      {"--from past the end", "run " + good + " --from 70", 2, "pixitone: --from 70 is past the run's last frame (69)"},
      {"--from text", "run " + good + " --from x", 2, "pixitone: --from \"x\" is not a number"},
      {"--shot past the end", "run " + good + " --shot 500=" + a, 2,
       "pixitone: --shot 500 is past the run's last frame (69)"},
      {"--shot frame not a number", "run " + good + " --shot x=" + a, 2,
       "pixitone: --shot expects a frame number, got \"x\""},
      {"--shot without file", "run " + good + " --shot 5", 2, "pixitone: --shot expects FRAME=FILE, got \"5\""},
      {"--shot frame too large", "run " + good + " --shot 99999999999=" + a, 2,
       "pixitone: --shot 99999999999 is out of range"},
      {"two --shot for a frame", "run " + good + " --shot 5=" + a + " --shot 5=" + b, 2,
       "pixitone: --shot 5 is given twice (" + a + " and " + b + "); one file per frame"},
      {"two --console for a frame", "run " + good + " --console 5=" + a + " --console 5=" + b, 2,
       "pixitone: --console 5 is given twice"},
      {"one path, two outputs", "run " + good + " --png " + x + " --wav " + x, 2,
       "pixitone: --png and --wav both write " + x + "; give each output its own file"},
      {"one path spelt twice", "run " + good + " --fifo " + x + " --trace " + dir_.string() + "/./x.out", 2,
       "pixitone: --fifo and --trace both write"},
      {"one path, shot and console", "run " + good + " --shot 3=" + x + " --console 4=" + x, 2,
       "pixitone: --shot 3 and --console 4 both write"},
      {"a sound longer than a WAV holds", "run " + good + " --frames 2000000 --wav " + x, 2,
       "pixitone: --wav can hold at most 1338227 frames of sound"},
      {"mistyped option", "run " + good + " --frmaes 5", 2,
       "pixitone: unknown option --frmaes for run (did you mean --frames?)"},
      {"mistyped option after a flag", "play --fullscreen --scael 2", 2,
       "pixitone: unknown option --scael for play (did you mean --scale?)"},
      {"a flag before the command", "run " + good + " -V", 2, "pixitone: -V goes before the command: pixitone -V run"},
      {"mistyped command", "rnu " + good, 2, "pixitone: unknown command \"rnu\" (did you mean run?)"},
      {"unknown command", "render " + good, 2, "pixitone: unknown command \"render\"; the commands are"},
      {"mistyped global option", "--verison", 2, "pixitone: unknown option --verison (did you mean --version?)"},
      {"global option after the command", "run " + good + " --arm9 " + x, 2,
       "pixitone: --arm9 goes before the command"},
      {"no script", "run", 2, "pixitone: run needs SCRIPT: pixitone run SCRIPT [OPTIONS]"},
      {"help for an unknown command", "help rn", 2, "pixitone: no command \"rn\" (did you mean run?)"},
      {"--version", "--version", 0, "pixitone 1."},
      {"-V", "-V", 0, "pixitone 1."},
      {"help", "help", 0, "Usage: pixitone [OPTIONS] [SUBCOMMAND]"},
      {"help run", "help run", 0, "Usage: pixitone run [OPTIONS] SCRIPT"},
      {"run --help", "run --help", 0, "--from"},
  };
  expectCases(cases);
  for (const char* name : {"a.png", "b.png", "x.out"}) EXPECT_FALSE(fs::exists(path(name))) << name;
  // A usage error ends with a hint at where to look.
  CommandResult result = runPixitone("run " + good + " --frmaes 5");
  EXPECT_NE(result.err.find("\npixitone: see 'pixitone help run'\n"), std::string::npos) << result.err;
  EXPECT_EQ(runPixitone("-V").out, runPixitone("--version").out);
}

// Every refusal of the command line, for every command: missing and extra
// words, missing values, values given twice, numbers out of range, flags
// given a value and options that contradict each other. Each is said in
// the program's own words, never in the option parser's.
TEST_F(Workspace, EveryRefusalIsInTheProgramsWords) {
  std::string good = write("good.script", "10 touch 45 150\n");
  // The parser's own phrases, which must never reach the user.
  const char* parserWords[] = {"The following argument",
                               "were not expected",
                               "was not expected",
                               "required TEXT",
                               "At Most",
                               "At Least",
                               "Could not convert",
                               "not in range",
                               "is required",
                               "INT:INT",
                               "TEXT missing",
                               "Requires",
                               "Excludes",
                               "Expected",
                               "subcommand"};
  const std::vector<Case> cases = {
      {"run without a script", "run", 2, "pixitone: run needs SCRIPT: pixitone run SCRIPT [OPTIONS]"},
      {"run with two scripts", "run " + good + " extra", 2,
       "pixitone: run takes one SCRIPT; \"extra\" is one word too many"},
      {"run with three scripts", "run " + good + " one two", 2, "pixitone: run takes one SCRIPT; 2 words too many"},
      {"a value left out at the end", "run " + good + " --png", 2, "pixitone: --png needs a value: --png FILE"},
      {"a value left out before an option", "run " + good + " --frames --png x", 2,
       "pixitone: --frames needs a value: --frames N"},
      {"an empty value after =", "run " + good + " --frames=", 2, "pixitone: --frames needs a value: --frames N"},
      {"an option given twice", "run " + good + " --png a.png --png b.png", 2,
       "pixitone: --png is given twice (a.png and b.png); give it once"},
      {"a global option given twice", "--arm9 a --arm9 b run " + good, 2,
       "pixitone: --arm9 is given twice (a and b); give it once"},
      {"a global option without a value", "--arm9", 2, "pixitone: --arm9 needs a value: --arm9 FILE"},
      {"demo without --png", "demo", 2, "pixitone: demo needs --png FILE"},
      {"demo --png without a value", "demo --png", 2, "pixitone: --png needs a value: --png FILE"},
      {"demo with a word", "demo extra --png x.png", 2,
       "pixitone: demo takes no words besides its options; got \"extra\""},
      {"play with a word", "play extra", 2, "pixitone: play takes no words besides its options; got \"extra\""},
      {"--scale too large", "play --scale 9", 2, "pixitone: --scale 9 is out of range (1 to 8)"},
      {"--scale zero", "play --scale 0", 2, "pixitone: --scale 0 is out of range (1 to 8)"},
      {"--scale not a number", "play --scale x", 2, "pixitone: --scale \"x\" is not a number"},
      {"--scale without a value", "play --scale", 2, "pixitone: --scale needs a value: --scale N"},
      {"--previous zero", "play --previous 0", 2, "pixitone: --previous 0 is out of range (1 to 1000)"},
      {"--previous not a number", "play --previous x", 2, "pixitone: --previous \"x\" is not a number"},
      {"a flag given a value", "play --fullscreen=maybe", 2, "pixitone: --fullscreen takes no value, got \"maybe\""},
      {"--resume given a value", "play --resume=2", 2, "pixitone: --resume takes no value, got \"2\""},
      {"--session given twice", "play --session a --session b", 2,
       "pixitone: --session is given twice (a and b); give it once"},
      {"a value that may be left out, given twice", "play --midi-out --scale 2 --midi-out", 2,
       "pixitone: --midi-out is given twice; give it once"},
      {"--session and --resume", "play --session " + good + " --resume", 2,
       "pixitone: --session and --resume both choose the session to open; give one of them"},
      {"--resume and --previous", "play --resume --previous 2", 2,
       "pixitone: --resume and --previous both choose the session to open; give one of them"},
      {"--session and --previous", "play --previous 1 --session " + good, 2,
       "pixitone: --session and --previous both choose the session to open; give one of them"},
      {"--script and --session", "play --script " + good + " --session " + good, 2,
       "pixitone: --script and --session both choose what the player starts with; give one of them"},
      {"--script and --resume", "play --resume --script " + good, 2,
       "pixitone: --script and --resume both choose what the player starts with; give one of them"},
      {"sessions with a word", "sessions extra", 2,
       "pixitone: sessions takes no words besides its options; got \"extra\""},
      {"import-midi without a file", "import-midi", 2,
       "pixitone: import-midi needs FILE: pixitone import-midi FILE [OPTIONS]"},
      {"import-midi with two files", "import-midi a.mid b.mid", 2,
       "pixitone: import-midi takes one FILE; \"b.mid\" is one word too many"},
      {"import-midi --track without a value", "import-midi a.mid --track", 2,
       "pixitone: --track needs a value: --track N"},
      {"help with two commands", "help run extra", 2,
       "pixitone: help takes one COMMAND; \"extra\" is one word too many"},
      {"a second command", "sessions run", 2, "pixitone: sessions takes no words besides its options; got \"run\""},
      {"an unknown option of help", "help --x", 2, "pixitone: unknown option --x for help"},
  };
  // No display, and no runtime folder where a Wayland display could be.
  const std::string noDisplay =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR XDG_CONFIG_HOME=" + dir_.string() +
      " XDG_STATE_HOME=" + dir_.string();
  for (const Case& c : cases) {
    // The player's cases must be refused before it looks for a display.
    CommandResult result = runPixitone(c.arguments, noDisplay + " timeout 60 ");
    printRow(c.arguments, result);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << c.arguments << "\n" << result.output;
    EXPECT_EQ(firstLine(result.err), c.message) << c.name << ": " << c.arguments;
    EXPECT_TRUE(result.out.empty()) << c.name << ": messages go to stderr, got " << result.out;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(line.starts_with("pixitone: ")) << c.name << ": " << line;
      for (const char* words : parserWords) EXPECT_EQ(line.find(words), std::string::npos) << c.name << ": " << line;
    }
  }
  // The player without a display says so in its words only, not in those
  // of the window system's libraries it tried.
  CommandResult play = runPixitone("play", noDisplay + " timeout 60 ");
  EXPECT_EQ(play.status, 2);
  EXPECT_TRUE(play.err.starts_with("pixitone: cannot play without a display")) << play.err;
  std::istringstream playLines(play.err);
  for (std::string line; std::getline(playLines, line);) EXPECT_TRUE(line.starts_with("pixitone: ")) << line;
  // A refusal ends with a hint at where to look, for the command it was.
  EXPECT_EQ(runPixitone("run").err,
            "pixitone: run needs SCRIPT: pixitone run SCRIPT [OPTIONS]\n"
            "pixitone: see 'pixitone help run'\n");
  EXPECT_TRUE(runPixitone("play --scale 9").err.ends_with("\npixitone: see 'pixitone help play'\n"));
}

// The player's settings file, from the command line: a file that cannot be
// read as settings is refused before any window opens (a device, a FIFO, a
// directory, more than 1 MiB, a --config that is missing), while a missing
// file at the default place means the defaults. Mistyped names are warned
// about with FILE:LINE and the name meant.
TEST_F(Workspace, PlayerSettingsFilesTable) {
  fs::create_directories(path("config/pixitone"));
  fs::create_directories(path("state"));
  std::string fifo = path("settings.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string huge = path("huge.toml"), over = path("over.toml");
  { std::ofstream(huge) << "# settings\n"; }
  fs::resize_file(huge, 1ull << 30);  // sparse: nothing is written
  { std::ofstream(over) << std::string(1 << 20, '#') << "\n"; }
  std::string full = write("full.toml", "# a whole MiB\n" + std::string((1 << 20) - 16, '#') + "\n");
  std::string mistyped = write("mistyped.toml",
                               "sacle = 3\nvolume = 50\n[key]\ndrone = \"Q\"\n[keys]\ndrone = \"L\"\ntake = \"L\"\n"
                               "[midi.controler]\n64 = \"Y\"\n");
  const std::string noDisplay = "pixitone: cannot play without a display";
  struct SettingsCase {
    std::string name;
    std::string arguments;
    int status;
    std::vector<std::string> lines;  // each must be a line of stderr, in this order
  };
  const SettingsCase cases[] = {
      {"an endless device",
       "--config /dev/zero",
       2,
       {"pixitone: /dev/zero: cannot read the settings: it is a device, not a file"}},
      {"a FIFO", "--config " + fifo, 2, {"pixitone: " + fifo + ": cannot read the settings: it is a FIFO, not a file"}},
      {"a directory",
       "--config " + dir_.string(),
       2,
       {"pixitone: " + dir_.string() + ": cannot read the settings: it is a directory"}},
      {"1 GiB",
       "--config " + huge,
       2,
       {"pixitone: " + huge +
        ": cannot read the settings: it has 1073741824 bytes, more than the 1 MiB a settings "
        "file may have"}},
      {"a byte over 1 MiB",
       "--config " + over,
       2,
       {"pixitone: " + over +
        ": cannot read the settings: it has 1048577 bytes, more than the 1 MiB a settings file "
        "may have"}},
      {"a missing --config",
       "--config " + path("missing.toml"),
       2,
       {"pixitone: " + path("missing.toml") + ": cannot read the settings: No such file or directory"}},
      {"an empty --config", "--config ''", 2, {"pixitone: --config needs a file name, got \"\""}},
      {"a missing default file", "", 2, {noDisplay}},
      {"a whole MiB", "--config " + full, 2, {noDisplay}},
      {"mistyped names",
       "--config " + mistyped,
       2,
       {"pixitone: " + mistyped + ":1: sacle: no such setting (did you mean scale?); ignored",
        "pixitone: " + mistyped + ":3: [key]: no such table (did you mean [keys]?); ignored",
        "pixitone: " + mistyped + ":8: [midi.controler]: no such table (did you mean [midi.controllers]?); ignored",
        "pixitone: " + mistyped + ":7: keys.take: \"L\" is bound to drone already (line 6); ignored", noDisplay}},
  };
  for (const SettingsCase& c : cases) {
    CommandResult result =
        runPixitone("play " + c.arguments, "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=" + path("config") +
                                               " XDG_STATE_HOME=" + path("state") + " timeout 20 ");
    printRow("play " + c.arguments, result);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.output;
    // Each expected line begins a line of stderr, in the order given.
    std::istringstream lines(result.err);
    std::string line;
    for (const std::string& expected : c.lines) {
      bool found = false;
      while (!found && std::getline(lines, line)) found = line.starts_with(expected);
      EXPECT_TRUE(found) << c.name << ": no line\n  " << expected << "\nin\n" << result.err;
    }
    if (c.lines.back() != noDisplay) {
      EXPECT_EQ(result.err.find(noDisplay), std::string::npos) << c.name << ": refused before the display";
    }
  }
  // The file at the default place is held to the same rules.
  fs::create_directories(path("config/pixitone/config.toml"));
  CommandResult folder = runPixitone("play", "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=" + path("config") +
                                                 " XDG_STATE_HOME=" + path("state") + " timeout 20 ");
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(firstLine(folder.err),
            "pixitone: " + path("config/pixitone/config.toml") + ": cannot read the settings: it is a directory");
}

// Outputs that cannot be written are refused by name before anything runs
// (or, for a full device, when written), and the path is left as it was.
TEST_F(Workspace, OutputsTable) {
  std::string good = write("good.script", "10 touch 45 150\n");
  std::string file = write("file.txt", "not a folder");
  fs::create_symlink(path("nowhere"), path("dangling"));
  const std::vector<Case> cases = {
      {"no such folder", "run " + good + " --png " + path("no/such/dir/out.png"), 2,
       "pixitone: cannot write " + path("no/such/dir/out.png") + ": no folder " + path("no/such/dir")},
      {"a directory", "run " + good + " --fifo " + dir_.string(), 2,
       "pixitone: cannot write " + dir_.string() + ": it is a directory"},
      {"a file as folder", "run " + good + " --trace " + file + "/t.txt", 2,
       "pixitone: cannot write " + file + "/t.txt: Not a directory"},
      {"a dangling link", "run " + good + " --wav " + path("dangling"), 2,
       "pixitone: cannot write " + path("dangling") + ": it is a symbolic link to a missing file"},
      {"a full device, PNG", "run " + good + " --png /dev/full", 2,
       "pixitone: cannot write /dev/full: No space left on device"},
      {"a full device, shot", "run " + good + " --shot 3=/dev/full", 2,
       "pixitone: cannot write /dev/full: No space left on device"},
      {"a full device, WAV", "run " + good + " --wav /dev/full", 2,
       "pixitone: cannot write /dev/full: No space left on device"},
      {"a full device, trace", "run " + good + " --trace /dev/full", 2,
       "pixitone: cannot write /dev/full: No space left on device"},
      {"every output to /dev/null",
       "run " + good + " --png /dev/null --wav /dev/null --fifo /dev/null --trace /dev/null", 0, ""},
  };
  expectCases(cases);
  struct stat status;
  ASSERT_EQ(::stat("/dev/full", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode)) << "/dev/full must survive a failed write";
  EXPECT_EQ(entries(), (std::vector<std::string>{"dangling", "file.txt", "good.script"})) << "no temporary file left";

  // A link to a file: the file it names is replaced, the link stays.
  std::string target = write("target.txt", "old");
  fs::create_symlink(target, path("link.txt"));
  ASSERT_EQ(runPixitone("run " + good + " --frames 3 --fifo " + path("link.txt")).status, 0);
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(read(target), "0 10001 0\n1 10001 0\n2 10001 0\n");

  // A reader that goes away: the write fails, is named, and the other
  // outputs are removed.
  std::string statusFile = path("status"), wav = path("piped.wav");
  std::string pipeline = "(" + std::string(PIXITONE_BINARY) + " run " + good +
                         " --frames 20000 --fifo /dev/stdout --wav " + wav + " 2>" + path("piped.err") + "; echo $? >" +
                         statusFile + ") | head -c 10 >/dev/null";
  ASSERT_EQ(std::system(pipeline.c_str()), 0);
  EXPECT_EQ(read(statusFile), "2\n");
  EXPECT_EQ(withoutSanitizerNotes(read(path("piped.err"))), "pixitone: cannot write /dev/stdout: Broken pipe\n");
  EXPECT_FALSE(fs::exists(wav));
  for (const char* name : {"status", "piped.err"}) fs::remove(path(name));
  EXPECT_EQ(entries(), (std::vector<std::string>{"dangling", "file.txt", "good.script", "link.txt", "target.txt"}));

  // The demo's two outputs are checked the same way.
  CommandResult demo = runPixitone("demo --wav " + path("d.out") + " --png " + path("d.out"));
  EXPECT_EQ(demo.status, 2);
  EXPECT_EQ(firstLine(demo.err),
            "pixitone: --wav and --png both write " + path("d.out") + "; give each output its own file");

  // /dev/stdout is written where it leads.
  CommandResult toStdout = runPixitone("run " + good + " --frames 3 --fifo /dev/stdout");
  EXPECT_EQ(toStdout.status, 0);
  EXPECT_EQ(toStdout.out, "0 10001 0\n1 10001 0\n2 10001 0\n");
  // A WAV to /dev/stdout redirected to a file gets its sizes; appended to a
  // file (or piped) it says "as long as the stream".
  std::string sizes = path("sizes.wav"), appended = path("appended.wav");
  for (const auto& [wavPath, redirect] : {std::pair{sizes, ">"}, {appended, ">>"}}) {
    std::string command =
        std::string(PIXITONE_BINARY) + " run " + good + " --frames 3 --wav /dev/stdout " + redirect + wavPath;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string exact = read(sizes), streamed = read(appended);
  ASSERT_EQ(exact.size(), streamed.size());
  ASSERT_GT(exact.size(), 44u);
  uint32_t dataBytes, streamedBytes;
  std::memcpy(&dataBytes, exact.data() + 40, 4);
  std::memcpy(&streamedBytes, streamed.data() + 40, 4);
  EXPECT_EQ(dataBytes, exact.size() - 44);
  EXPECT_EQ(streamedBytes, 0xFFFFFFFFu);
}

// A FIFO as an output: the check before the run does not open it (its
// reader would see the end of the stream and the real write would block).
TEST_F(Workspace, AFifoOutputIsWrittenOnceByTheRun) {
  std::string good = write("good.script", "1 touch 45 150\n");
  std::string fifo = path("pairs.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    int fd = ::open(fifo.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(count));
    ::close(fd);
  });
  CommandResult result = runPixitone("run " + good + " --frames 4 --fifo " + fifo);
  // Had the run failed before opening the FIFO, the reader would wait on.
  int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) ::close(release);
  reader.join();
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(received, "0 10001 0\n1 10001 0\n2 10001 293\n3 10001 293\n");
}

// A small file system fills up during the run: the error names the file and
// nothing partial is left. Needs root (mount); skipped otherwise.
TEST_F(Workspace, AFullDiskLeavesNothingPartial) {
  std::string disk = path("disk");
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string disk;
    ~Unmount() { ::umount(disk.c_str()); }
  } unmount{disk};
  std::string good = write("good.script", "10 touch 45 150\n40 lift\n");
  struct FullCase {
    std::string option;
    std::string file;
  };
  const FullCase cases[] = {{"--wav", "sound.wav"}, {"--trace", "trace.txt"}};
  for (const FullCase& c : cases) {
    std::string output = disk + "/" + c.file;
    CommandResult result =
        runPixitone("run " + good + " --frames 600 --png " + disk + "/end.png " + c.option + " " + output);
    EXPECT_EQ(result.status, 2) << c.option << result.output;
    EXPECT_EQ(result.err, "pixitone: cannot write " + output + ": No space left on device\n") << c.option;
    EXPECT_TRUE(fs::is_empty(disk)) << c.option << ": nothing partial";
  }
  // What fits is written whole.
  EXPECT_EQ(runPixitone("run " + good + " --frames 20 --wav " + disk + "/short.wav").status, 0);
  std::string wav = read(disk + "/short.wav");
  ASSERT_GT(wav.size(), 44u + 20 * 802 * 4);
  uint32_t dataBytes;
  std::memcpy(&dataBytes, wav.data() + 40, 4);
  EXPECT_EQ(dataBytes, wav.size() - 44);
}

// SIGINT or SIGTERM at a random moment of a long --wav: exit 130 or 143,
// and no file (never a header that says 0 bytes); see hostile_soak.sh for
// rounds where the run may also finish.
TEST_F(Workspace, AnInterruptedRunLeavesNoPartialFile) {
  std::string script = write("long.script", "10 touch 45 150\n");
  std::mt19937 random(std::random_device{}());
  // Where unfinished outputs have no name (O_TMPFILE), even SIGKILL, which
  // cannot be caught, leaves nothing.
  int unnamed = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY, 0600);
  std::vector<int> signals = {SIGINT, SIGTERM, SIGINT};
  if (unnamed >= 0) signals.push_back(SIGKILL);
  ::close(unnamed);
  for (int signal : signals) {
    std::string wav = path("long.wav");
    fs::remove(wav);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // pixitone keeps a signal ignored when it starts (a test run from a
      // background job inherits SIGINT ignored): caught by default here.
      if (signal != SIGKILL) ::signal(signal, SIG_DFL);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(PIXITONE_BINARY, PIXITONE_BINARY, "run", script.c_str(), "--frames", "1000000", "--wav", wav.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"long.script"}) << "no file, no temporary file, signal " << signal;
  }
}

// Modules: the wrong processor's program, files that are no module, and a
// symbolic link planted where an older loader put its copies.
TEST_F(Workspace, LoaderTable) {
  std::string good = write("good.script", "1 touch 45 150\n");
  std::string arm9 = kBuildDir + "/pixitone-arm9.so", arm7 = kBuildDir + "/pixitone-arm7.so";
  const std::vector<Case> cases = {
      {"arm7 module as arm9", "--arm9 " + arm7 + " run " + good, 1,
       "pixitone: " + arm7 + " is built for the sound processor (arm7), not the main processor (arm9)"},
      {"arm9 module as arm7", "--arm7 " + arm9 + " run " + good, 1,
       "pixitone: " + arm9 + " is built for the main processor (arm9), not the sound processor (arm7)"},
      {"missing module", "--arm9 " + path("none.so") + " run " + good, 1,
       "pixitone: cannot open program " + path("none.so") + ": No such file or directory"},
      {"not a module", "--arm7 " + good + " run " + good, 1, "pixitone: not a program module: " + good},
      {"a directory", "--arm9 " + dir_.string() + " run " + good, 1,
       "pixitone: cannot open program " + dir_.string() + ": not a regular file"},
      {"an endless device", "--arm9 /dev/zero run " + good, 1,
       "pixitone: cannot open program /dev/zero: not a regular file"},
      {"a shared object that is no program",
       "--arm9 " + kBuildDir + "/pixitone-arm9.so --arm7 " + std::string(PIXITONE_FOREIGN_MODULE) + " run " + good, 1,
       "is not a Pixitone program"},
      // Programs that never wait: the machine stops them instead of hanging.
      {"a program that only writes", "--arm9 " + kBuildDir + "/pixitone-test_write_loop_arm9.so run " + good, 1,
       "pixitone: arm9 made no progress at frame 0, line 0 (last address 0x04000208)"},
      {"a program that only computes", "--arm9 " + kBuildDir + "/pixitone-test_compute_arm9.so run " + good, 1,
       "arm9 made no progress"},
  };
  expectCases(cases);

  // The old copies were $TMPDIR/pixitone-PID-N.so, opened through links:
  // plant links at those names for the child's PID before it starts.
  std::string tmp = path("tmp");
  fs::create_directories(tmp);
  std::string target = write("precious.txt", "precious");
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char go;
    ::close(gate[1]);
    if (::read(gate[0], &go, 1) != 1) ::_exit(126);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::execl(PIXITONE_BINARY, PIXITONE_BINARY, "run", good.c_str(), "--frames", "3", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(gate[0]);
  for (int load = 0; load < 4; load++) {
    fs::create_symlink(target, tmp + "/pixitone-" + std::to_string(child) + "-" + std::to_string(load) + ".so");
  }
  ASSERT_EQ(::write(gate[1], "g", 1), 1);
  ::close(gate[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read(target), "precious");
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(tmp)) left += fs::is_symlink(entry.path()) ? 0 : 1;
  EXPECT_EQ(left, 0u) << "the private copies and their folders are removed";
}

TEST_F(Workspace, TheSameScriptGivesByteIdenticalOutputs) {
  std::string script = write("play.script",
                             "5 down Y A\n40 touch 45 150\n60 touch 135 50\n80 lift\n90 up Y\n92 up A\n"
                             "120 down L\n121 up L\n130 touch 230 150\n160 lift\n");
  std::string outputs[2];
  for (int run = 0; run < 2; run++) {
    std::string prefix = path("run" + std::to_string(run));
    CommandResult result = runPixitone("run " + script + " --frames 300 --trace " + prefix + ".trace --fifo " + prefix +
                                       ".fifo --console 100=" + prefix + ".console --png " + prefix +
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
  std::string script =
      write("from.script", "5 down Y A\n40 touch 45 150\n80 lift\n90 up Y\n92 up A\n130 touch 135 50\n");
  const char* suffixes[] = {".trace", ".fifo", ".wav"};
  std::map<std::string, std::string> whole, tail;
  for (auto [prefix, from] : {std::pair{std::string("whole"), std::string()}, {"tail", " --from 120"}}) {
    std::string base = path(prefix);
    CommandResult result = runPixitone("run " + script + " --frames 200" + from + " --trace " + base +
                                       ".trace --fifo " + base + ".fifo --wav " + base + ".wav");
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
  EXPECT_EQ(read(prefix + ".fifo"), "0 10001 0\n1 10001 0\n2 10001 0\n3 10001 0\n4 10001 293\n5 10001 293\n");
  std::string trace = read(prefix + ".trace");
  EXPECT_EQ(trace.substr(0, trace.find('\n')), "0 0 arm9 0x04000304 16 0x8203");
  EXPECT_NE(trace.find("4 192 arm7 0x04000480 32 0xE3400064\n4 192 arm7 0x04000488 16 0xE40B\n"), std::string::npos);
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
