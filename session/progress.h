// Progress of long work (a headless run, a replay, an import) for people
// watching: "frame 1200 of 6000 (20%, 0:04 left)". On standard error it is
// one line redrawn in place, and only when standard error is a terminal, so
// logs and pipes stay clean; it appears after a quarter of a second (short
// work shows nothing), is redrawn at most ten times a second, and is erased
// when the work ends. A window shows the same text through text().
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "runner.h"

namespace pixitone {

// "UNIT DONE of TOTAL (P%)", with ", M:SS left" once some time has passed:
// the rate so far, counted from `start`, over what remains.
std::string describeProgress(uint64_t done, uint64_t total, uint64_t start, double elapsedSeconds,
                             const std::string& unit = "frame");

// The same in a few letters, for a window: "20%, 0:16 left".
std::string describeProgressShortly(uint64_t done, uint64_t total, uint64_t start, double elapsedSeconds);

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // Work from `start` to `total` units; `label` begins the terminal line
  // ("pixitone: LABEL: ..."). `terminal` is where the line goes, nullptr for
  // standard error when it is a terminal and nowhere when it is not.
  Progress(std::string label, uint64_t total, uint64_t start = 0, std::FILE* terminal = nullptr,
           std::string unit = "frame");
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void update(uint64_t done);
  // Erases the line, if one was drawn.
  void finish();
  std::string text(uint64_t done) const;
  std::string shortText(uint64_t done) const;
  double elapsedSeconds() const;

 private:
  std::string label_;
  std::string unit_;
  uint64_t total_;
  uint64_t start_;
  std::FILE* stream_;
  Clock::time_point started_;
  Clock::time_point lastDrawn_{};
  bool drawn_ = false;
};

// A run's progress on standard error, when it is a terminal.
std::shared_ptr<RunProgress> terminalRunProgress(std::string label);

}  // namespace pixitone
