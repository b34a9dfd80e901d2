// Boots the instrument (both real programs) on a fresh machine, plays an
// input script and keeps what a test looks at: the command pairs the sound
// processor received, the register writes, console text at chosen frames,
// screens and sound.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fifo_pairs.h"
#include "input_script.h"
#include "machine.h"

namespace pixitone::testing {

using ConsoleRows = std::array<std::string, 24>;

struct InstrumentRun {
  std::unique_ptr<host::Machine> machine;
  std::unique_ptr<FifoPairing> pairing;  // the machine's FIFO observer
  std::vector<FifoPair> pairs;
  std::vector<host::RegisterWrite> writes;
  std::map<uint32_t, ConsoleRows> consoles;

  // Pairs received in one frame, in order.
  std::vector<FifoPair> pairsIn(uint32_t frame) const;
  // Register writes of one processor to one address, in order.
  std::vector<host::RegisterWrite> writesTo(host::CpuId cpu, uint32_t address) const;
};

struct RunRequest {
  std::string script;                  // input script text
  uint32_t frames = 0;                 // frames to run
  std::set<uint32_t> consoleFrames{};  // console text kept at the end of these frames
  bool recordWrites = true;
  // Called on the booted machine before frame 0 runs (e.g. to poke memory).
  std::function<void(host::Machine&)> beforeStart{};
  // Called after each frame with its number.
  std::function<void(host::Machine&, uint32_t)> afterFrame{};
};

InstrumentRun runInstrument(const RunRequest& request);

// The two programs as built next to the tests.
std::string instrumentProgram(const char* cpu);

}  // namespace pixitone::testing
