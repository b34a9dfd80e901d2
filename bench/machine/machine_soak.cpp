// Runs the runner's loop for a number of frames and reports the rate and
// the peak resident memory: a machine that keeps nothing per frame has the
// same peak at 10^4 frames as at 10^6.
//
//   machine_soak FRAMES [--audio]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner_path.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::atol(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: machine_soak FRAMES [--audio]\n");
    return 2;
  }
  const long frames = std::atol(argv[1]);
  const bool audio = argc > 2 && std::strcmp(argv[2], "--audio") == 0;
  pixitone::bench::RunnerPath runner(audio);
  std::size_t samples = 0;
  auto start = std::chrono::steady_clock::now();
  for (long frame = 0; frame < frames; frame++) samples += runner.frame();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "frames %ld audio %s samples %zu seconds %.3f frames_per_second "
      "%.0f peak_rss_kb %ld\n",
      frames, audio ? "on" : "off", samples, seconds, frames / seconds, usage.ru_maxrss);
  return 0;
}
