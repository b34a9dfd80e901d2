// Frames per second of the simulated machine on one core.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "machine.h"
#include "runner_path.h"

namespace {

using pixitone::host::Machine;
using pixitone::host::MachineConfig;
using pixitone::host::ProgramImage;

std::string program(const char* name) { return std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-" + name + ".so"; }

// Frames per second and microseconds per frame, for every benchmark that
// runs frames.
void frameCounters(benchmark::State& state) {
  const auto frames = static_cast<double>(state.iterations());
  state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  // Seconds per frame, printed with its SI prefix (2.3us).
  state.counters["time_per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runFrames(benchmark::State& state, const char* arm9, bool touching) {
  MachineConfig config;
  config.arm9 = ProgramImage::fromFile(program(arm9));
  config.arm7 = ProgramImage::fromFile(program("arm7"));
  config.recordWrites = false;
  Machine machine(config);
  pixitone::host::InputState input;
  input.touching = touching;
  input.touchX = 45;
  input.touchY = 150;
  machine.setInput(input);
  std::vector<int16_t> audio;
  for (auto _ : state) {
    machine.runFrame();
    machine.takeAudio(audio);  // as a front end does, into one buffer
  }
  frameCounters(state);
}

// Both processors' interrupts (vertical blank, VCount twice, FIFO) and eight
// FIFO words per frame into the real sound program.
void BM_EightFifoWordsPerFrame(benchmark::State& state) { runFrames(state, "bench_four_pairs_arm9", false); }
// The whole instrument with the stylus down: console redrawn every frame.
void BM_InstrumentWithStylusDown(benchmark::State& state) { runFrames(state, "arm9", true); }

// The headless runner's path: stylus held, drone on, the script replayed by
// a session, and one output formatted or encoded and written every frame as
// `pixitone run` does (0: none, 1: --fifo, 2: --wav, 3: --trace).
void BM_RunnerPath(benchmark::State& state) {
  const auto output = static_cast<pixitone::bench::RunnerOutput>(state.range(0));
  pixitone::bench::RunnerPath runner(output);
  std::size_t bytes = 0;
  for (auto _ : state) bytes += runner.frame();
  state.SetLabel(pixitone::bench::outputName(output));
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  frameCounters(state);
}

// Both screens composed from video memory, as the player does every frame.
void BM_ComposeScreens(benchmark::State& state) {
  MachineConfig config;
  config.arm9 = ProgramImage::fromFile(program("arm9"));
  config.arm7 = ProgramImage::fromFile(program("arm7"));
  config.recordWrites = false;
  Machine machine(config);
  for (int frame = 0; frame < 10; frame++) machine.runFrame();
  for (auto _ : state) {
    benchmark::DoNotOptimize(machine.screens());
  }
}

BENCHMARK(BM_EightFifoWordsPerFrame)->MinTime(1.0);
BENCHMARK(BM_ComposeScreens)->MinTime(1.0);
BENCHMARK(BM_InstrumentWithStylusDown)->MinTime(1.0);
BENCHMARK(BM_RunnerPath)->ArgName("output")->DenseRange(0, 3)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
