/*
 * Formats how far a job has come and redraws it on one terminal line. The text functions work from
 * plain counts and a time, while the Progress class supplies the clock, limits how often it draws
 * and clears the line at the end. The run adapter at the bottom creates such a line when the first
 * update arrives and drops it when the run ends.
 */
#include "progress.h"

#include <unistd.h>

#include <cmath>

namespace pixitone {

namespace {

constexpr double kFirstDrawSeconds = 0.25;
constexpr double kRedrawSeconds = 0.1;

std::string clockText(double seconds) {
  // Rounds up, so that 0:00 isn't shown while time remains: 0.2 seconds gives 0:01, and 59.2 gives
  // 1:00.
  auto whole = static_cast<uint64_t>(std::ceil(std::max(seconds, 0.0)));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned>(whole / 60 % 60), static_cast<unsigned>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(whole / 60), static_cast<unsigned>(whole % 60));
  }
  return text;
}

unsigned percentOf(uint64_t done, uint64_t total) {
  // Rounds down, so 199 of 200 is 99% and 100% means done. An empty job counts as complete, which
  // also avoids dividing by zero.
  return total == 0 ? 100 : static_cast<unsigned>(std::min(done, total) * 100 / total);
}

// "M:SS", once the rate can be told; nothing before.
std::string timeLeft(uint64_t done, uint64_t total, uint64_t start, double elapsedSeconds) {
  done = std::min(done, total);
  // Without progress past start the rate would be zero, or the unsigned difference would wrap.
  if (done <= start || elapsedSeconds < kFirstDrawSeconds) return "";
  // Counts only work done since start, so a resumed job isn't credited with earlier work: from
  // 100, at 150 of 200 after 10 seconds, the rate is 5 a second and 0:10 is left.
  double rate = static_cast<double>(done - start) / elapsedSeconds;
  return clockText(static_cast<double>(total - done) / rate);
}

}  // namespace

std::string describeProgress(uint64_t done, uint64_t total, uint64_t start, double elapsedSeconds,
                             const std::string& unit) {
  std::string text = unit + " " + std::to_string(std::min(done, total)) + " of " + std::to_string(total) + " (" +
                     std::to_string(percentOf(done, total)) + "%";
  std::string left = timeLeft(done, total, start, elapsedSeconds);
  return text + (left.empty() ? "" : ", " + left + " left") + ")";
}

std::string describeProgressShortly(uint64_t done, uint64_t total, uint64_t start, double elapsedSeconds) {
  std::string text = std::to_string(percentOf(done, total)) + "%";
  std::string left = timeLeft(done, total, start, elapsedSeconds);
  return text + (left.empty() ? "" : ", " + left + " left");
}

// With no terminal given and stderr redirected, stream_ is null and update draws nothing; the text
// methods still work.
Progress::Progress(std::string label, uint64_t total, uint64_t start, std::FILE* terminal, std::string unit)
    : label_(std::move(label)),
      unit_(std::move(unit)),
      total_(total),
      start_(start),
      stream_(terminal != nullptr ? terminal : (::isatty(STDERR_FILENO) ? stderr : nullptr)),
      started_(Clock::now()) {}

double Progress::elapsedSeconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

std::string Progress::text(uint64_t done) const {
  return describeProgress(done, total_, start_, elapsedSeconds(), unit_);
}

std::string Progress::shortText(uint64_t done) const {
  return describeProgressShortly(done, total_, start_, elapsedSeconds());
}

void Progress::update(uint64_t done) {
  if (stream_ == nullptr) return;
  Clock::time_point now = Clock::now();
  if (std::chrono::duration<double>(now - started_).count() < kFirstDrawSeconds) return;
  if (drawn_ && std::chrono::duration<double>(now - lastDrawn_).count() < kRedrawSeconds) return;
  // Returns to the line's start and erases what follows the new text, so a shorter text leaves no
  // tail. With no newline written, the flush is what makes it appear.
  std::fprintf(stream_, "\rpixitone: %s: %s\033[K", label_.c_str(), text(done).c_str());
  std::fflush(stream_);
  lastDrawn_ = now;
  drawn_ = true;
}

void Progress::finish() {
  // drawn_ is set only after a draw, so stream_ isn't null past this point, and a second call does
  // nothing.
  if (!drawn_) return;
  std::fputs("\r\033[K", stream_);
  std::fflush(stream_);
  drawn_ = false;
}

namespace {

class TerminalRunProgress final : public RunProgress {
 public:
  explicit TerminalRunProgress(std::string label) : label_(std::move(label)) {}
  void update(uint32_t done, uint32_t total) override {
    // Created late because the total is known only now; the clock starts here too. The first total
    // holds until end(), after which another update starts a new line.
    if (!progress_) progress_ = std::make_unique<Progress>(label_, total);
    progress_->update(done);
  }
  void end() override { progress_.reset(); }

 private:
  std::string label_;
  std::unique_ptr<Progress> progress_;
};

}  // namespace

std::shared_ptr<RunProgress> terminalRunProgress(std::string label) {
  return std::make_shared<TerminalRunProgress>(std::move(label));
}

}  // namespace pixitone
