// Small helpers shared by the scripted instrument tests: input timing, the
// program's frame counter, and reading pairs and tracks back from a run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../protocol/commands.h"
#include "instrument_run.h"

namespace pixitone::testing {

// The main processor's pass for machine frame F runs after the vertical
// blank of frame F, so the program's counter already reads F + 1 there.
inline constexpr int64_t kFrameCounterLead = 1;

// The sound processor samples the pen twice per frame and reports a pen that
// has just gone down as up in that frame's first sample; the second sample is
// then compared with the last one taken with the pen up, which the touch
// controller reads as pixel (0, 191). Unless the touch is within 10 pixels of
// that corner, it is rejected, and the next frame compares two pen-down
// samples: a touch from frame F reaches the held-button word in frame F + 1.
inline constexpr uint32_t kTouchSeenDelay = 1;
inline constexpr int kPenUpPixelX = 0;
inline constexpr int kPenUpPixelY = 191;
inline constexpr int kTouchFilterPixels = 10;
// The delay for a touch after the pen has been up for at least a frame.
inline uint32_t touchSeenDelay(int px, int py) {
  bool nearPenUpReading = px - kPenUpPixelX <= kTouchFilterPixels && kPenUpPixelY - py <= kTouchFilterPixels;
  return nearPenUpReading ? 0 : kTouchSeenDelay;
}
// A lift is reported at once: the first sample after it already has the
// pen up.
inline constexpr uint32_t kLiftSeenDelay = 0;

// Keys on KEYINPUT are read directly; X and Y come through the relay, which
// republishes them at both samples of every frame.
inline constexpr uint32_t kButtonSeenDelay = 0;

using Pair = std::pair<uint32_t, uint32_t>;

inline std::vector<Pair> pairsOf(const InstrumentRun& run, uint32_t frame) {
  std::vector<Pair> result;
  for (const auto& pair : run.pairsIn(frame)) result.emplace_back(pair.code, pair.content);
  return result;
}

// Contents of the pairs with one code sent in one frame.
inline std::vector<uint32_t> contentsOf(const InstrumentRun& run, uint32_t frame, uint32_t code) {
  std::vector<uint32_t> result;
  for (const auto& pair : run.pairsIn(frame)) {
    if (pair.code == code) result.push_back(pair.content);
  }
  return result;
}

// Frames in [from, to) in which a pair with this code was sent.
inline std::vector<uint32_t> framesWithCode(const InstrumentRun& run, uint32_t code, uint32_t from, uint32_t to) {
  std::vector<uint32_t> result;
  for (const auto& pair : run.pairs) {
    if (pair.code == code && pair.frame >= from && pair.frame < to && (result.empty() || result.back() != pair.frame)) {
      result.push_back(pair.frame);
    }
  }
  return result;
}

inline std::string describe(const std::vector<Pair>& pairs) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < pairs.size(); i++) {
    out << (i ? " " : "") << "(" << pairs[i].first << "," << pairs[i].second << ")";
  }
  out << "]";
  return out.str();
}

// The message rows (4 and below) of the console kept at the end of a frame:
// `lines` from row 4 on, every other row empty.
inline void expectMessageRows(const InstrumentRun& run, uint32_t frame, const std::vector<std::string>& lines,
                              const std::string& context) {
  auto found = run.consoles.find(frame);
  if (found == run.consoles.end()) {
    ADD_FAILURE() << context << ": no console kept for frame " << frame;
    return;
  }
  for (std::size_t row = 4; row < found->second.size(); row++) {
    std::string expected = row - 4 < lines.size() ? lines[row - 4] : "";
    EXPECT_EQ(found->second[row], expected) << context << ", frame " << frame << ", row " << row;
  }
}

// Writes the program's frame counter; the next vertical blank adds one.
inline void setFrameCounter(host::Machine& machine, int32_t value) {
  auto* counter = static_cast<volatile int32_t*>(machine.programSymbol(host::CpuId::Arm9, "frame"));
  ASSERT_NE(counter, nullptr);
  *counter = value;
}

// The slots of a track as its player sends them, for a playback whose first
// step is in frame start: position p (1..800) goes out in frame start + p - 1
// and carries slot p / 4. Every step must send exactly one pair of the
// track's code, and all steps of one slot the same value; a mismatch fails
// the calling test with `context` named.
inline std::vector<uint32_t> playedSlots(const InstrumentRun& run, uint32_t code, uint32_t start,
                                         const std::string& context) {
  std::vector<uint32_t> slots(201, 0);
  std::vector<bool> seen(201, false);
  for (uint32_t position = 1; position <= 800; position++) {
    uint32_t frame = start + position - 1;
    std::vector<uint32_t> sent = contentsOf(run, frame, code);
    if (sent.size() != 1) {
      ADD_FAILURE() << context << ": " << sent.size() << " pairs of code " << code << " at position " << position
                    << " (frame " << frame << ")";
      continue;
    }
    uint32_t slot = position / 4;
    if (seen[slot] && slots[slot] != sent[0]) {
      ADD_FAILURE() << context << ": slot " << slot << " sent as " << slots[slot] << " and " << sent[0];
    }
    slots[slot] = sent[0];
    seen[slot] = true;
  }
  return slots;
}

}  // namespace pixitone::testing
