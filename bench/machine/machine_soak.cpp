// Runs the runner's path for a number of frames and reports the rate, the
// time per frame and the peak resident memory: a runner that keeps nothing
// per frame has the same peak at 10^4 frames as at 10^7, whatever it writes.
//
//   machine_soak FRAMES [--fifo | --wav | --trace]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner_path.h"

int main(int argc, char** argv) {
  using pixitone::bench::RunnerOutput;
  const long frames = argc >= 2 ? std::atol(argv[1]) : 0;
  RunnerOutput output = RunnerOutput::None;
  bool known = argc <= 3;
  if (argc == 3) {
    known = false;
    for (RunnerOutput candidate : {RunnerOutput::Fifo, RunnerOutput::Wav, RunnerOutput::Trace}) {
      if (std::strcmp(argv[2] + (std::strncmp(argv[2], "--", 2) == 0 ? 2 : 0), outputName(candidate)) == 0) {
        output = candidate;
        known = true;
      }
    }
  }
  if (frames <= 0 || !known) {
    std::fprintf(stderr, "usage: machine_soak FRAMES [--fifo | --wav | --trace]\n");
    return 2;
  }
  pixitone::bench::RunnerPath runner(output);
  std::size_t bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (long frame = 0; frame < frames; frame++) bytes += runner.frame();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "frames %ld output %s bytes %zu seconds %.3f frames_per_second %.0f us_per_frame %.3f "
      "peak_rss_kb %ld\n",
      frames, outputName(output), bytes, seconds, frames / seconds, 1e6 * seconds / frames, usage.ru_maxrss);
  return 0;
}
