#include "watchdog.h"

#include <unistd.h>

#include <algorithm>

namespace pixitone::host {

Watchdog::Watchdog(std::chrono::milliseconds limit) : limit_(limit) {
  if (limit_.count() > 0) thread_ = std::thread([this] { watch(); });
}

Watchdog::~Watchdog() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Watchdog::watch() {
  // Looks four times per limit; a processor is stopped once it has been
  // running, without touching the bus, for at least one whole limit.
  const auto step = std::max(limit_ / 4, std::chrono::milliseconds(1));
  uint64_t seen = progress_.load(std::memory_order_relaxed);
  int seenRunning = -1;
  auto quietSince = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, step, [this] { return stopping_; })) {
    uint64_t progress = progress_.load(std::memory_order_relaxed);
    int running = running_.load(std::memory_order_relaxed);
    auto now = std::chrono::steady_clock::now();
    if (running < 0 || progress != seen || running != seenRunning) {
      seen = progress;
      seenRunning = running;
      quietSince = now;
      continue;
    }
    if (now - quietSince < limit_) continue;
    // Program code that never returns cannot be unwound: the process ends.
    std::string message =
        "pixitone: " +
        describeStall(static_cast<CpuId>(running), frame_.load(std::memory_order_relaxed),
                      line_.load(std::memory_order_relaxed), lastAddress_.load(std::memory_order_relaxed)) +
        ": it runs without touching the bus (a compute loop, or a wait on "
        "plain memory; wait "
        "with swiWaitForVBlank or on a register instead)\n";
    ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
    (void)written;
    ::_exit(1);
  }
}

}  // namespace pixitone::host
