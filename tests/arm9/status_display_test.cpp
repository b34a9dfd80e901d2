// The upper screen's text at the end of chosen frames: the header with its
// moving marker, and how the recorder's and players' lines share the rows
// below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "instrument_helpers.h"

#include "../../arm9/source/status_display.h"

namespace pixitone::testing {
namespace {

std::string markerRow(uint32_t column) { return std::string(column, ' ') + "*"; }

void expectHeader(const ConsoleRows& rows, uint32_t markerColumn, const std::string& context) {
  EXPECT_EQ(rows[0], "Pixitone 1.00") << context;
  // The whole address on row 1 and nothing wrapped into row 2: it fits its row.
  EXPECT_EQ(rows[1], MAKER_WEB_ADDRESS) << context;
  EXPECT_EQ(rows[2], "") << context;
  EXPECT_EQ(rows[3], markerRow(markerColumn)) << context;
}

struct MarkerCase {
  const char* name;
  uint32_t frame;  // machine frame whose console is read
  uint32_t column;
};

TEST(StatusDisplay, MarkerColumnIsTheCounterModulo31) {
  // From power-on the pass of frame F reads F + 1.
  const MarkerCase fromPowerOn[] = {
      {"counter 1", 0, 1}, {"counter 30", 29, 30}, {"counter 31", 30, 0}, {"counter 62", 61, 0}};
  // The counter is set to -1 after frame 9, so the pass of frame 10 reads 0.
  const MarkerCase fromZero[] = {
      {"counter 0", 10, 0}, {"counter 1", 11, 1}, {"counter 30", 40, 30}, {"counter 31", 41, 0}};
  struct Run {
    const char* name;
    const MarkerCase* cases;
    std::size_t count;
    std::function<void(host::Machine&, uint32_t)> afterFrame;
  };
  const Run runs[] = {
      {"from power-on", fromPowerOn, std::size(fromPowerOn), nullptr},
      {"counter set to 0", fromZero, std::size(fromZero),
       [](host::Machine& machine, uint32_t frame) {
         if (frame == 9) setFrameCounter(machine, -1);
       }},
  };
  for (const auto& run : runs) {
    std::set<uint32_t> frames;
    for (std::size_t i = 0; i < run.count; i++) frames.insert(run.cases[i].frame);
    InstrumentRun result = runInstrument(
        {.script = "", .frames = 70, .consoleFrames = frames, .recordWrites = false, .afterFrame = run.afterFrame});
    for (std::size_t i = 0; i < run.count; i++) {
      const MarkerCase& markerCase = run.cases[i];
      std::string context = std::string(run.name) + ", " + markerCase.name;
      const ConsoleRows& rows = result.consoles.at(markerCase.frame);
      expectHeader(rows, markerCase.column, context);
      expectMessageRows(result, markerCase.frame, {}, context);
    }
  }
}

struct LayoutCase {
  const char* name;
  std::string script;
  // Frames to read, each with its message rows from row 4 on.
  std::vector<std::pair<uint32_t, std::vector<std::string>>> rows;
};

TEST(StatusDisplay, MessagesShareTheRowsBelowTheHeader) {
  // Playback started at 10: frame F is step F - 9, slot (F - 9) / 4, so the
  // number shown is (F - 9) / 8.
  const LayoutCase cases[] = {
      {"nothing recording or playing", "30 touch 45 150\n40 lift\n", {{20, {}}, {35, {}}, {50, {}}}},
      {"B waiting with A playing: one row",
       "10 down A\n11 up A\n20 down Y B\n",
       {{20, {"CLEARING MEMORY", "WAITING FOR TOUCH.(A) --> 1%"}},
        {35, {"(A) --> 3%"}},
        {51, {"WAITING FOR TOUCH.(A) --> 5%"}}}},
      {"A waiting with B playing: two rows",
       "10 down B\n11 up B\n20 down Y A\n",
       {{20, {"CLEARING MEMORY", "WAITING FOR TOUCH.", "(B) --> 1%"}}, {51, {"WAITING FOR TOUCH.", "(B) --> 5%"}}}},
      {"X waiting with B playing: two rows",
       "10 down B\n11 up B\n20 down Y X\n",
       {{20, {"CLEARING MEMORY", "WAITING FOR TOUCH.", "(B) --> 1%"}}, {51, {"WAITING FOR TOUCH.", "(B) --> 5%"}}}},
      {"recording start on A with X playing",
       "10 down X\n11 up X\n20 down Y A\n",
       {{20, {"CLEARING MEMORY", "WAITING FOR TOUCH.", "(X) --> 1%"}}}},
      {"recording start on B with A and X playing: B's waiting line goes on with A's",
       "10 down A B X\n11 up A B X\n20 down Y B\n",
       {{19, {"(A) --> 1%", "(B) --> 1%", "(X) --> 1%"}},
        {20, {"CLEARING MEMORY", "WAITING FOR TOUCH.(A) --> 1%", "(X) --> 1%"}}}},
      {"recording progress above the playback lines",
       // Touch seen at 21 (counter 22): frame F stores slot (F - 21) / 4.
       "10 down X\n11 up X\n20 down Y A\n20 touch 45 150\n",
       {{51, {"(A) <-- 3%", "(X) --> 5%"}}, {100, {"(A) <-- 9%", "(X) --> 11%"}}}},
      {"a control key while tracks play: header only",
       "10 down A X\n11 up A X\n40 down UP\n41 up UP\n",
       {{39, {"(A) --> 3%", "(X) --> 3%"}}, {40, {}}, {41, {"(A) --> 3%", "(X) --> 3%"}}}},
      {"stopping a recording while B plays",
       "10 down B\n11 up B\n20 down Y X\n60 up Y X\n",
       {{60, {"Stopped Recording", "(B) --> 6%"}}, {61, {"(B) --> 6%"}}}},
  };
  for (const auto& layoutCase : cases) {
    std::set<uint32_t> frames;
    uint32_t last = 0;
    for (const auto& [frame, lines] : layoutCase.rows) {
      frames.insert(frame);
      last = std::max(last, frame);
    }
    InstrumentRun run = runInstrument(
        {.script = layoutCase.script, .frames = last + 1, .consoleFrames = frames, .recordWrites = false});
    for (const auto& [frame, lines] : layoutCase.rows) {
      std::string context = std::string(layoutCase.name) + ", frame " + std::to_string(frame);
      expectHeader(run.consoles.at(frame), (frame + kFrameCounterLead) % 31, context);
      expectMessageRows(run, frame, lines, layoutCase.name);
    }
  }
}

}  // namespace
}  // namespace pixitone::testing
