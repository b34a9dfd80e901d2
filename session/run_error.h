// The error the runner and its output files throw for bad input: a bad
// option, an output that cannot be written. main turns it into
// "pixitone: MESSAGE" and exit status 2.
#pragma once

#include <stdexcept>

namespace pixitone {

class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A bad option or combination of options: main adds a usage hint.
class UsageError : public RunError {
 public:
  using RunError::RunError;
};

// Thrown when SIGINT or SIGTERM stopped a run; main exits 128 + signal.
class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(int signal);
  int signal() const { return signal_; }

 private:
  int signal_;
};

}  // namespace pixitone
