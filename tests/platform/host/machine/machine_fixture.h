// Boots a fresh machine with a pair of test programs and reads their logs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine.h"
#include "test_machine.h"
#include "test_memory.h"

namespace pixitone::testing {

inline std::unique_ptr<host::Machine> bootMachine(const std::string& arm9, const std::string& arm7,
                                                  bool recordWrites = true) {
  return bootPrograms(host::ProgramImage::fromFile(builtProgram(arm9)),
                      host::ProgramImage::fromFile(builtProgram(arm7)), recordWrites);
}

// The logs the test programs keep in main RAM (programs/probe_log.h).
inline std::vector<uint32_t> probeLog(host::Machine& machine, uint32_t address = TEST_LOG_ADDRESS) {
  uint32_t count = peekWord(machine, address);
  std::vector<uint32_t> entries;
  for (uint32_t i = 0; i < count; i++) entries.push_back(peekWord(machine, address + 4 + 4 * i));
  return entries;
}
constexpr uint32_t kSecondLog = TEST_SECOND_LOG_ADDRESS;

}  // namespace pixitone::testing
