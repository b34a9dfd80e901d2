// A test that runs the pixitone executable (PIXITONE_BINARY, defined by the
// test's target) as a user does, in a scratch folder of its own that goes
// away with the test.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pixitone::testing {

inline std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct CommandResult {
  int status;
  std::string err;
};

class CommandWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("pixitone-" + std::string(test->test_suite_name()) + "-" + std::to_string(::getpid()) + "-" + test->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs pixitone with its standard error in a file; `redirect` may send
  // standard output somewhere.
  CommandResult pixitone(const std::string& arguments, const std::string& redirect = ">/dev/null") const {
    std::string err = path("stderr.txt");
    std::string command = std::string(PIXITONE_BINARY) + " " + arguments + " " + redirect + " 2>" + err;
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(err)};
  }

  std::filesystem::path dir_;
};

}  // namespace pixitone::testing
