// Progress as people see it: the text, and `pixitone run` drawing it on a
// terminal and nowhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "progress.h"

namespace pixitone {
namespace {

TEST(Progress, TextGivesTheShareAndTheTimeLeftAtTheRateSoFar) {
  struct Case {
    uint64_t done, total, start;
    double elapsed;
    std::string text;
  };
  // The rate counts only the work since the start: from 1000 to 3000 in 2 seconds is 1000 a
  // second, so the remaining 3000 take 3 seconds. A count past the total is shown as the total.
  const Case cases[] = {
      {0, 6000, 0, 0.0, "frame 0 of 6000 (0%)"},
      {1200, 6000, 0, 0.1, "frame 1200 of 6000 (20%)"},  // too soon to say
      {1200, 6000, 0, 4.0, "frame 1200 of 6000 (20%, 0:16 left)"},
      {3000, 6000, 1000, 2.0, "frame 3000 of 6000 (50%, 0:03 left)"},  // counted from the start
      {100, 1000000, 0, 1.0, "frame 100 of 1000000 (0%, 2:46:39 left)"},
      {6000, 6000, 0, 9.0, "frame 6000 of 6000 (100%, 0:00 left)"},
      {7000, 6000, 0, 9.0, "frame 6000 of 6000 (100%, 0:00 left)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeProgress(c.done, c.total, c.start, c.elapsed), c.text);
  // 7 tracks remain at 3 a second, about 2.33 seconds, shown rounded up to 3.
  EXPECT_EQ(describeProgress(3, 10, 0, 1.0, "track"), "track 3 of 10 (30%, 0:03 left)");
  EXPECT_EQ(describeProgressShortly(1200, 6000, 0, 4.0), "20%, 0:16 left");
  EXPECT_EQ(describeProgressShortly(1200, 6000, 0, 0.1), "20%");
}

// Runs pixitone with its standard error on a new terminal; returns what
// the terminal showed.
std::string onTerminal(const std::string& arguments, int* status) {
  // O_NOCTTY keeps this terminal from becoming the test process's own controlling terminal.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  // Copied at once, since ptsname returns a buffer that a later call may overwrite.
  std::string slave = ::ptsname(master);
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    int terminal = ::open(slave.c_str(), O_RDWR);
    ::dup2(terminal, STDERR_FILENO);
    ::close(terminal);
    ::close(master);
    // Only standard output is discarded; standard error stays on the terminal, so progress is all
    // that is captured.
    std::string command = std::string(PIXITONE_BINARY) + " " + arguments + " >/dev/null";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    // Reading has to go on until the child is done, before waitpid: a full terminal buffer would
    // block the child, and both sides would wait forever.
    ssize_t count = ::read(master, buffer, sizeof buffer);
    if (count > 0) {
      shown.append(buffer, static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child's side is closed
    }
  }
  ::close(master);
  // A child ended by a signal has no exit code and is reported as -1.
  int raw = 0;
  ::waitpid(child, &raw, 0);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return shown;
}

// The run must last long enough for a time left to be shown, which the terminal test looks for.
const std::string kRun = "run " + std::string(PIXITONE_EXAMPLES_DIR) + "/scale.script --frames 150000";

// Each drawing starts with a carriage return and ends by clearing the rest of the line, so a
// shorter text leaves no remains. The last output returns and clears once more, and no newline
// means the line never scrolled.
TEST(Progress, RunDrawsOneLineOnATerminalAndErasesIt) {
  int status = 0;
  std::string shown = onTerminal(kRun, &status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_TRUE(shown.starts_with("\rpixitone: run: frame ")) << shown;
  EXPECT_NE(shown.find(" of 150000 ("), std::string::npos) << shown;
  EXPECT_NE(shown.find(" left)\033[K"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\r\033[K")) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
}

TEST(Progress, RunIsQuietWhenStandardErrorIsNotATerminal) {
  std::string err = ::testing::TempDir() + "progress-" + std::to_string(::getpid()) + ".err";
  int raw = std::system((std::string(PIXITONE_BINARY) + " " + kRun + " >/dev/null 2>" + err).c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  FILE* file = std::fopen(err.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // An end of file at the first read means the file is empty.
  EXPECT_EQ(std::fgetc(file), EOF) << "stderr was written";
  std::fclose(file);
  std::remove(err.c_str());
}

}  // namespace
}  // namespace pixitone
