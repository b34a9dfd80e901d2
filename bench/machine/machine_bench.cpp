// Frames per second of the simulated machine on one core.
#include <benchmark/benchmark.h>

#include <string>

#include "machine.h"
#include "runner_path.h"

namespace {

using pixitone::host::Machine;
using pixitone::host::MachineConfig;
using pixitone::host::ProgramImage;

std::string program(const char* name) { return std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-" + name + ".so"; }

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
  for (auto _ : state) {
    machine.runFrame();
    if ((machine.frame() & 255) == 0) machine.takeAudio();  // keep memory flat
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Both processors' interrupts (vertical blank, VCount twice, FIFO) and eight
// FIFO words per frame into the real sound program.
void BM_EightFifoWordsPerFrame(benchmark::State& state) { runFrames(state, "bench_four_pairs_arm9", false); }
// The whole instrument with the stylus down: console redrawn every frame.
void BM_InstrumentWithStylusDown(benchmark::State& state) { runFrames(state, "arm9", true); }

// The headless runner's path: stylus held, drone on, script applied, the
// sound rendered and drained every frame (or not synthesised at all).
void BM_RunnerPath(benchmark::State& state) {
  pixitone::bench::RunnerPath runner(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(runner.frame());
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
BENCHMARK(BM_RunnerPath)->ArgName("audio")->Arg(0)->Arg(1)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
