// Boots the real sound-processor program with a test program on the main
// processor: the command feeder (exact pairs, nothing else) or the relay
// probe (the shared region after every relay run).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "fifo_pairs.h"
#include "machine.h"
#include "test_machine.h"
#include "test_memory.h"

namespace pixitone::testing {

// A machine with the command pairs its sound processor receives.
struct SoundMachine {
  std::unique_ptr<host::Machine> machine;
  std::unique_ptr<FifoPairing> pairing;
  host::Machine* operator->() const { return machine.get(); }
  host::Machine& operator*() const { return *machine; }
  const std::vector<FifoPair>& fifoPairs() const { return pairing->pairs(); }
};

inline SoundMachine bootWithSoundProgram(const std::string& arm9) {
  static const auto arm7 = host::ProgramImage::fromFile(builtProgram("arm7"));
  SoundMachine booted{bootPrograms(host::ProgramImage::fromFile(builtProgram(arm9)), arm7),
                      std::make_unique<FifoPairing>()};
  booted.pairing->attach(*booted.machine);
  return booted;
}

using CommandPair = std::pair<uint32_t, uint32_t>;

// The feeder sends `pairs` at line 192 of frame 0; two frames cover it.
inline SoundMachine feedPairs(const std::vector<CommandPair>& pairs, int frames = 2) {
  auto machine = bootWithSoundProgram("test_command_feeder_arm9");
  pokeWord(*machine, TEST_MAILBOX_ADDRESS, static_cast<uint32_t>(pairs.size()));
  for (std::size_t i = 0; i < pairs.size(); i++) {
    pokeWord(*machine, TEST_MAILBOX_ADDRESS + 4 + 8 * i, pairs[i].first);
    pokeWord(*machine, TEST_MAILBOX_ADDRESS + 8 + 8 * i, pairs[i].second);
  }
  for (int frame = 0; frame < frames; frame++) machine->runFrame();
  return machine;
}

// A write to a sound channel register: address, width, value.
struct ChannelWrite {
  uint32_t address;
  unsigned width;
  uint32_t value;
  bool operator==(const ChannelWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ChannelWrite& write) {
  char text[64];
  std::snprintf(text, sizeof text, "{0x%08X/%u <- 0x%08X (%u)}", write.address, write.width, write.value, write.value);
  return out << text;
}

// The sound processor's writes to the channel blocks 0x04000400-0x040004FF.
inline std::vector<ChannelWrite> channelWrites(const host::Machine& machine) {
  std::vector<ChannelWrite> result;
  for (const auto& write : machine.writes()) {
    if (write.cpu == host::CpuId::Arm7 && write.address >= ds_io::SOUND0CNT && write.address < ds_io::SOUNDCNT) {
      result.push_back({write.address, write.width, write.value});
    }
  }
  return result;
}

// Control and timer register of PSG channel n.
constexpr uint32_t controlOf(int channel) { return ds_io::SOUND0CNT + 16u * channel; }
constexpr uint32_t timerOf(int channel) { return ds_io::SOUND0TMR + 16u * channel; }

inline ChannelWrite control(int channel, uint32_t value) { return {controlOf(channel), 32, value}; }
inline ChannelWrite timer(int channel, uint32_t value) { return {timerOf(channel), 16, value}; }

}  // namespace pixitone::testing
