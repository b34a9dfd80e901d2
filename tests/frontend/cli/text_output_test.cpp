// Trace and FIFO lines are written digit by digit from tables; each line
// must be what the format says, for the extremes of every field as well as
// for ordinary values, and lines before --from's frame are left out.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "text_output.h"

namespace pixitone {
namespace {

using host::CpuId;
using host::RegisterWrite;

// Builds the expected line with snprintf, so the table-driven writer is held against an
// independent formatter. The address is padded to eight hex digits but the value is not:
// 0x0400000A with value 0xF ends in "0x0400000A 32 0xF".
std::string traceLine(const RegisterWrite& write) {
  char line[128];
  std::snprintf(line, sizeof line, "%" PRIu32 " %u %s 0x%08" PRIX32 " %u 0x%" PRIX32 "\n", write.frame,
                static_cast<unsigned>(write.line), host::cpuName(write.cpu), write.address,
                static_cast<unsigned>(write.width), write.value);
  return line;
}

// The content is held as unsigned bits and only the cast makes it print signed; frame and code
// stay unsigned up to 4294967295.
std::string fifoLine(const FifoPair& pair) {
  char line[96];
  std::snprintf(line, sizeof line, "%" PRIu32 " %" PRIu32 " %" PRId32 "\n", pair.frame, pair.code,
                static_cast<int32_t>(pair.content));
  return line;
}

TEST(TextOutput, TraceLinesMatchTheFormatAtEveryFieldsExtremes) {
  // Frames sit on both sides of a change in digit count (9 and 10, 99 and 100, 999999999 and
  // 1000000000), where a digit writer could drop or add one.
  const std::vector<RegisterWrite> writes = {
      {0, 0, CpuId::Arm9, 0x04000304, 16, 0x8203},
      {9, 9, CpuId::Arm7, 0, 8, 0},
      {10, 99, CpuId::Arm7, 0x0400000A, 32, 0xF},
      {99, 100, CpuId::Arm9, 0x04100000, 32, 0x10},
      {100, 262, CpuId::Arm7, 0xFFFFFFFF, 32, 0xFFFFFFFF},
      {999999999, 65535, CpuId::Arm9, 0x00000001, 16, 0x7FFFFFFF},
      {1000000000, 1000, CpuId::Arm7, 0x80000000, 8, 0x80000000},
      {4294967295u, 12345, CpuId::Arm9, 0x12345678, 32, 0xABCDEF01},
  };
  std::string expected;
  for (const RegisterWrite& write : writes) expected += traceLine(write);
  // Text already in the string must survive, since the writer appends.
  std::string text = "kept ";
  appendTraceLines(text, writes);
  EXPECT_EQ(text, "kept " + expected);
}

TEST(TextOutput, FifoLinesMatchTheFormatAtEveryFieldsExtremes) {
  const std::vector<FifoPair> pairs = {
      {0, 0, 0},
      {7, 1, 0xFFFFFFFF},    // -1
      {10, 10, 0x80000000},  // the most negative content
      {4294967295u, 4294967295u, 0x7FFFFFFF},
      {123456789, 99, 0xFFFFFF9C},  // -100
      {1000, 100, 1000000000},
  };
  std::string expected;
  for (const FifoPair& pair : pairs) expected += fifoLine(pair);
  std::string text;
  appendFifoLines(text, pairs);
  EXPECT_EQ(text, expected);
}

TEST(TextOutput, LinesBeforeTheFirstFrameAreLeftOut) {
  const std::vector<RegisterWrite> writes = {
      {4, 0, CpuId::Arm9, 1, 8, 1}, {5, 0, CpuId::Arm9, 2, 8, 2}, {6, 0, CpuId::Arm7, 3, 8, 3}};
  std::string text;
  // The bound is inclusive: frame 4 is dropped, 5 and 6 stay.
  appendTraceLines(text, writes, 5);
  EXPECT_EQ(text, traceLine(writes[1]) + traceLine(writes[2]));
  const std::vector<FifoPair> pairs = {{4, 1, 1}, {5, 2, 2}};
  // Without this the trace lines would still precede the FIFO line.
  text.clear();
  appendFifoLines(text, pairs, 5);
  EXPECT_EQ(text, fifoLine(pairs[1]));
}

}  // namespace
}  // namespace pixitone
