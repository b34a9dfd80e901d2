// The live tone for a stylus position: columns, the sharp table and the
// octave bands, as the sound processor receives it in CMD_TOUCH_TONE.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "instrument_helpers.h"
#include "keyboard_drawing.h"

// The column rule for positions that the touch screen cannot produce is
// checked on the function itself.
#include "../../arm9/source/tone_selection.cpp"

namespace pixitone::testing {
namespace {

struct ToneCase {
  const char* name;
  int px;
  int py;
  bool sharp;
  int fourBands;  // 1: Select was accepted before the touch
  uint32_t tone;
};

const ToneCase kToneCases[] = {
    // Two bands: py 0..99 halves, 100..191 leaves the note as it is.
    {"second column, lower band", 45, 150, false, 0, 293},
    {"px 0, lowest row", 0, 191, false, 0, 261},
    {"px 29 is column 0", 29, 150, false, 0, 261},
    {"px 30 is column 1", 30, 150, false, 0, 293},
    {"px 209 is column 6", 209, 150, false, 0, 493},
    {"px 210 is column 7", 210, 150, false, 0, 523},
    {"px 255 is column 7", 255, 150, false, 0, 523},
    {"column 0, py 99 halves", 10, 99, false, 0, 130},
    {"column 0, py 100 unchanged", 10, 100, false, 0, 261},
    {"column 7, py 0 halves", 240, 0, false, 0, 261},
    {"R on column 0, upper band", 10, 50, true, 0, 138},
    {"R on column 0, lower band", 10, 150, true, 0, 277},
    {"R on column 2 equals column 3", 70, 150, true, 0, 349},
    {"column 3 without R", 100, 150, false, 0, 349},
    {"R on column 6 equals column 7", 190, 150, true, 0, 523},
    {"R on column 7", 230, 150, true, 0, 554},
    // Four bands: 0..49 halves, 50..100 unchanged, 101..150 doubles,
    // 151 and more quadruples.
    {"four bands, column 5, py 49", 160, 49, false, 1, 220},
    {"four bands, column 5, py 50", 160, 50, false, 1, 440},
    {"four bands, column 5, py 100", 160, 100, false, 1, 440},
    {"four bands, column 5, py 101", 160, 101, false, 1, 880},
    {"four bands, column 5, py 150", 160, 150, false, 1, 880},
    {"four bands, column 5, py 151", 160, 151, false, 1, 1760},
    {"four bands, column 0, py 0", 0, 0, false, 1, 130},
    {"four bands, R on column 7, py 191", 255, 191, true, 1, 2216},
    {"four bands, R on column 2, py 120", 70, 120, true, 1, 698},
};

// Each case gets its own touch: down for three frames, then up for three.
constexpr uint32_t kFirstTouch = 40;  // after the Select of the four-band run and its time-out
constexpr uint32_t kCaseSpacing = 6;
constexpr uint32_t kTouchFrames = 3;

TEST(ToneSelection, TouchesSendTheToneOfTheirColumnBandAndTable) {
  for (int fourBands : {0, 1}) {
    std::vector<const ToneCase*> cases;
    for (const auto& toneCase : kToneCases) {
      if (toneCase.fourBands == fourBands) cases.push_back(&toneCase);
    }
    std::ostringstream script;
    if (fourBands) script << "5 down SELECT\n6 up SELECT\n";
    for (std::size_t i = 0; i < cases.size(); i++) {
      uint32_t start = kFirstTouch + static_cast<uint32_t>(i) * kCaseSpacing;
      script << start << " touch " << cases[i]->px << " " << cases[i]->py << "\n";
      if (cases[i]->sharp) script << start << " down R\n";
      script << start + kTouchFrames << " lift\n";
      if (cases[i]->sharp) script << start + kTouchFrames << " up R\n";
    }
    uint32_t frames = kFirstTouch + static_cast<uint32_t>(cases.size()) * kCaseSpacing;
    InstrumentRun run = runInstrument({.script = script.str(), .frames = frames});

    for (std::size_t i = 0; i < cases.size(); i++) {
      const ToneCase& toneCase = *cases[i];
      uint32_t start = kFirstTouch + static_cast<uint32_t>(i) * kCaseSpacing;
      uint32_t seen = start + touchSeenDelay(toneCase.px, toneCase.py);
      uint32_t lifted = start + kTouchFrames + kLiftSeenDelay;
      for (uint32_t frame = start; frame < start + kCaseSpacing; frame++) {
        uint32_t expected = frame >= seen && frame < lifted ? toneCase.tone : 0;
        EXPECT_EQ(pairsOf(run, frame), (std::vector<Pair>{{CMD_TOUCH_TONE, expected}}))
            << toneCase.name << " (" << toneCase.px << ", " << toneCase.py << "), frame " << frame;
      }
    }
  }
}

// The keyboard picture as the player sees it: each disc centre is black on the
// booted machine's touch screen, and touching it plays that column's note in its
// band (upper discs an octave down).
TEST(ToneSelection, DiscCentresOfThePicturePlayTheirColumnsNotes) {
  const uint32_t expected[keyboard_drawing::kDiscCount] = {130, 165, 196, 261, 261, 330, 392, 523};
  std::ostringstream script;
  for (int i = 0; i < keyboard_drawing::kDiscCount; i++) {
    uint32_t start = kFirstTouch + static_cast<uint32_t>(i) * kCaseSpacing;
    script << start << " touch " << keyboard_drawing::kDiscCentres[i][0] << " " << keyboard_drawing::kDiscCentres[i][1]
           << "\n"
           << start + kTouchFrames << " lift\n";
  }
  uint32_t frames = kFirstTouch + keyboard_drawing::kDiscCount * kCaseSpacing;
  InstrumentRun run = runInstrument({.script = script.str(), .frames = frames});
  host::Screens screens = run.machine->screens();
  for (int i = 0; i < keyboard_drawing::kDiscCount; i++) {
    int x = keyboard_drawing::kDiscCentres[i][0], y = keyboard_drawing::kDiscCentres[i][1];
    EXPECT_EQ(screens.lower[y * 256 + x], 0x0000) << "disc " << i << " at (" << x << ", " << y << ")";
    uint32_t start = kFirstTouch + static_cast<uint32_t>(i) * kCaseSpacing;
    uint32_t seen = start + touchSeenDelay(x, y);
    EXPECT_EQ(pairsOf(run, seen), (std::vector<Pair>{{CMD_TOUCH_TONE, expected[i]}}))
        << "disc " << i << " at (" << x << ", " << y << ")";
  }
}

// Positions left of the screen: the column is px / 30 truncated toward
// zero, and a negative column gives silence whatever the band and table.
TEST(ToneSelection, NegativeColumnGivesSilence) {
  const int natural[8] = {261, 293, 330, 349, 392, 440, 493, 523};
  const int sharp[8] = {277, 311, 349, 370, 415, 466, 523, 554};
  struct Case {
    const char* name;
    int px, py, sharpHeld, fourBands;
    int tone;
  };
  const Case cases[] = {
      {"px -30, upper band", -30, 10, 0, 0, 0},
      {"px -30, lower band", -30, 150, 0, 0, 0},
      {"px -31 with R", -31, 150, 1, 0, 0},
      {"px -60, four bands, bottom", -60, 191, 0, 1, 0},
      {"px -240 with R, four bands", -240, 120, 1, 1, 0},
      {"px -32768", -32768, 191, 1, 1, 0},
      // -29 / 30 truncates to column 0, which is not negative.
      {"px -29 is still column 0", -29, 150, 0, 0, 261},
      {"px -1 is still column 0, upper band", -1, 10, 0, 0, 130},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selectTone(c.px, c.py, c.sharpHeld, c.fourBands, natural, sharp), c.tone) << c.name;
  }
}

}  // namespace
}  // namespace pixitone::testing
