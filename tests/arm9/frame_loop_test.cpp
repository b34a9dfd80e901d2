// The frame loop as the sound processor sees it: the live tone in every
// frame, the control keys with their precedence and time-out, and what an
// accepted key does to the players; and the frame counter's wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "instrument_helpers.h"

namespace pixitone::testing {
namespace {

std::vector<Pair> live(uint32_t tone) { return {{CMD_TOUCH_TONE, tone}}; }
std::vector<Pair> liveAnd(uint32_t tone, uint32_t code, uint32_t content = 0) {
  return {{CMD_TOUCH_TONE, tone}, {code, content}};
}
bool within(uint32_t frame, uint32_t first, uint32_t last) { return frame >= first && frame <= last; }

TEST(FrameLoop, WithoutInputEachFrameSendsOnlyTheSilentLiveTone) {
  constexpr uint32_t kFrames = 300;
  InstrumentRun run = runInstrument({.script = "", .frames = kFrames, .recordWrites = false});
  ASSERT_EQ(run.pairs.size(), kFrames);
  for (uint32_t frame = 0; frame < kFrames; frame++) {
    EXPECT_EQ(pairsOf(run, frame), live(0)) << "frame " << frame;
  }
}

// Start, Left, Right and the lid mean nothing to the instrument: held over a
// touch, a duty step (Up sets a time-out) and a recording, they change no
// pair, no console row and no key's timing.
TEST(FrameLoop, StartLeftRightAndTheLidHaveNoEffect) {
  const std::string base =
      "10 touch 45 150\n25 down UP\n26 up UP\n60 down Y A\n70 touch 135 150\n110 up Y A\n110 lift\n"
      "120 down A\n121 up A\n";
  const std::set<uint32_t> consoleFrames = {15, 25, 30, 60, 75, 100, 110, 130};
  const InstrumentRun reference =
      runInstrument({.script = base, .frames = 160, .consoleFrames = consoleFrames, .recordWrites = false});
  const std::pair<const char*, std::string> inputs[] = {
      {"Start", "5 down START\n150 up START\n"},
      {"Left", "5 down LEFT\n150 up LEFT\n"},
      {"Right", "5 down RIGHT\n150 up RIGHT\n"},
      {"the lid", "5 lid close\n150 lid open\n"},
      {"all four, pressed again and again",
       "5 down START LEFT RIGHT\n20 up START LEFT RIGHT\n24 down LEFT\n"
       "62 down START\n64 up LEFT\n90 lid close\n115 up START\n"},
  };
  for (const auto& [name, extra] : inputs) {
    // The two scripts' lines merged in frame order.
    std::vector<std::pair<uint32_t, std::string>> lines;
    for (const std::string* text : {&base, &extra}) {
      std::size_t start = 0;
      for (std::size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text->substr(start, end - start);
        lines.emplace_back(static_cast<uint32_t>(std::stoul(line)), line);
      }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string script;
    for (const auto& line : lines) script += line.second + "\n";
    InstrumentRun run =
        runInstrument({.script = script, .frames = 160, .consoleFrames = consoleFrames, .recordWrites = false});
    ASSERT_EQ(run.pairs.size(), reference.pairs.size()) << name;
    for (std::size_t i = 0; i < run.pairs.size(); i++) {
      EXPECT_EQ(run.pairs[i].frame, reference.pairs[i].frame) << name << ", pair " << i;
      EXPECT_EQ(run.pairs[i].code, reference.pairs[i].code) << name << ", pair " << i;
      EXPECT_EQ(run.pairs[i].content, reference.pairs[i].content) << name << ", pair " << i;
    }
    EXPECT_EQ(run.consoles, reference.consoles) << name;
  }
}

// When an input event first shows in the loop, seen through what the loop
// sends: the frame before and the frame of its first effect.
TEST(FrameLoop, InputEventsReachTheLoopWithTheRelayDelays) {
  const std::string script =
      "20 touch 45 150\n25 lift\n"
      "30 touch 5 185\n33 lift\n"  // next to the pen-up reading: no delay
      "40 down X\n41 up X\n"
      "50 down A\n51 up A\n"
      "60 down Y X\n";  // a late Y would let X restart its playback here
  struct Seen {
    const char* name;
    uint32_t frame;  // first frame with the effect
    std::vector<Pair> before;
    std::vector<Pair> at;
  };
  const Seen cases[] = {
      {"touch", 20 + kTouchSeenDelay, live(0), live(293)},
      {"lift", 25 + kLiftSeenDelay, live(293), live(0)},
      {"touch near the pen-up corner", 30 + touchSeenDelay(5, 185), live(0), live(261)},
      {"X", 40 + kButtonSeenDelay, live(0), liveAnd(0, CMD_TRACK_X_TONE)},
      {"A",
       50 + kButtonSeenDelay,
       {{CMD_TOUCH_TONE, 0}, {CMD_TRACK_X_TONE, 0}},
       {{CMD_TOUCH_TONE, 0}, {CMD_TRACK_A_TONE, 0}, {CMD_TRACK_X_TONE, 0}}},
      {"Y",
       60 + kButtonSeenDelay,
       {{CMD_TOUCH_TONE, 0}, {CMD_TRACK_A_TONE, 0}, {CMD_TRACK_X_TONE, 0}},
       liveAnd(0, CMD_TRACK_A_TONE)},
  };
  InstrumentRun run = runInstrument({.script = script, .frames = 70, .recordWrites = false});
  EXPECT_EQ(touchSeenDelay(5, 185), 0u);
  for (const auto& seen : cases) {
    EXPECT_EQ(pairsOf(run, seen.frame - 1), seen.before) << seen.name << ", frame " << seen.frame - 1;
    EXPECT_EQ(pairsOf(run, seen.frame), seen.at) << seen.name << ", frame " << seen.frame;
  }
}

// Track A recorded by the control-key case below: Y+A at 10 arms it, the
// touch from 10 is seen at 11, where the program's counter reads 12, so the
// pass of frame F stores into slot (F - 11) / 4. Keys are handled again from
// frame 41; the stylus moves to column 1 at 53 (inside slot 10) and lifts at
// 61 (inside slot 12); Y+A are let go at 70.
const char kRecordedA[] =
    "10 down Y A\n"
    "10 touch 10 150\n"
    "53 touch 45 150\n"
    "61 lift\n"
    "70 up Y A\n";
uint32_t recordedSlotA(uint32_t slot) {
  if (slot >= 7 && slot <= 9) return 261;
  if (slot >= 10 && slot <= 12) return 293;
  return 0;
}
uint32_t recordedLiveToneA(uint32_t frame) {
  if (within(frame, 11, 52)) return 261;
  if (within(frame, 53, 60)) return 293;
  return 0;
}

struct KeyCase {
  const char* name;
  std::string script;
  uint32_t frames;
  // Every pair of a frame, in order.
  std::function<std::vector<Pair>(uint32_t)> expected;
};

TEST(FrameLoop, ControlKeysActByPrecedenceAndTimeOut) {
  const KeyCase cases[] = {
      {"Up held from 20 steps the duty at 20, 51, 82", "20 down UP\n100 up UP\n", 130,
       [](uint32_t f) { return f == 20 || f == 51 || f == 82 ? liveAnd(0, CMD_DUTY_UP) : live(0); }},
      {"Up and Down held: only Up", "20 down UP DOWN\n60 up UP DOWN\n", 90,
       [](uint32_t f) { return f == 20 || f == 51 ? liveAnd(0, CMD_DUTY_UP) : live(0); }},
      {"L and Select: only the drone toggle, two bands stay",
       "20 down L SELECT\n22 up L SELECT\n60 touch 10 160\n65 lift\n", 80,
       [](uint32_t f) {
         if (f == 20) return liveAnd(0, CMD_DRONE_TOGGLE);
         return live(within(f, 61, 64) ? 261 : 0);  // four bands would give 1044
       }},
      {"Select gives four bands, a second Select keeps them and restarts the time-out",
       "20 down SELECT\n22 up SELECT\n60 touch 10 160\n65 lift\n"
       "70 down SELECT\n72 up SELECT\n95 down UP\n98 up UP\n110 touch 10 160\n115 lift\n",
       130, [](uint32_t f) { return live(within(f, 61, 64) || within(f, 111, 114) ? 1044 : 0); }},
      {"during the time-out the live tone goes out, R picks sharp, no key acts",
       "20 down UP\n21 up UP\n24 touch 10 150\n24 down R\n"
       "30 down L\n35 up L\n36 down Y A\n40 up Y A\n41 down B\n43 up B\n44 down X\n45 down DOWN\n"
       "46 up X\n47 down SELECT\n49 up SELECT\n60 up DOWN\n70 lift\n70 up R\n",
       90,
       [](uint32_t f) {
         if (f == 20) return liveAnd(0, CMD_DUTY_UP);
         uint32_t tone = within(f, 25, 69) ? 277 : 0;
         // Frame 51 is the first after the time-out to look at the keys.
         return f == 51 ? liveAnd(tone, CMD_DUTY_DOWN) : live(tone);
       }},
      {"a control key during playback: no player steps in its frame, then it goes on",
       std::string(kRecordedA) + "100 down A\n101 up A\n140 down UP\n141 up UP\n", 910,
       [](uint32_t f) {
         if (f < 100) return live(recordedLiveToneA(f));
         if (f == 140) return liveAnd(0, CMD_DUTY_UP);
         // Step p goes out in frame 99 + p before the key and 100 + p after it.
         uint32_t position = f < 140 ? f - 99 : f - 100;
         if (position > 800) return live(0);
         return liveAnd(0, CMD_TRACK_A_TONE, recordedSlotA(position / 4));
       }},
  };
  for (const auto& keyCase : cases) {
    InstrumentRun run = runInstrument({.script = keyCase.script, .frames = keyCase.frames, .recordWrites = false});
    std::size_t expectedCount = 0;
    for (uint32_t frame = 0; frame < keyCase.frames; frame++) {
      std::vector<Pair> expected = keyCase.expected(frame);
      expectedCount += expected.size();
      EXPECT_EQ(pairsOf(run, frame), expected) << keyCase.name << ", frame " << frame;
    }
    EXPECT_EQ(run.pairs.size(), expectedCount) << keyCase.name;
  }
}

// The counter starts 40 blanks before its largest value, so it wraps at the
// vertical blank of frame 40. A recording runs across the wrap and is played
// back afterwards.
TEST(FrameLoop, CounterWrapKeepsTheMarkerMovingAndTheRecordingInItsSlots) {
  constexpr int32_t kStart = std::numeric_limits<int32_t>::max() - 40;
  // The pass of frame F sees kStart + 1 + F; taken as a count of blanks that
  // does not wrap.
  auto blanks = [](uint32_t frame) { return static_cast<uint64_t>(kStart) + kFrameCounterLead + frame; };
  constexpr uint32_t kConsoleFrames = 120;
  constexpr uint32_t kPlayback = 110;
  // Y+A at 5 with the touch seen at 6: slot (F - 6) / 4, stored from frame
  // 36 on (after the time-out); column 1 from 60 (inside slot 13), lift at
  // 90 (start of slot 21), Y+A let go at 100.
  const std::string script = "5 down Y A\n5 touch 10 150\n60 touch 45 150\n90 lift\n100 up Y A\n110 down A\n111 up A\n";
  std::set<uint32_t> consoleFrames;
  for (uint32_t frame = 0; frame < kConsoleFrames; frame++) consoleFrames.insert(frame);
  InstrumentRun run = runInstrument({.script = script,
                                     .frames = kPlayback + 805,
                                     .consoleFrames = consoleFrames,
                                     .recordWrites = false,
                                     .beforeStart = [](host::Machine& machine) { setFrameCounter(machine, kStart); }});
  ASSERT_EQ(blanks(40), uint64_t{1} << 31);

  for (uint32_t frame = 0; frame < kConsoleFrames; frame++) {
    const ConsoleRows& rows = run.consoles.at(frame);
    std::size_t column = static_cast<std::size_t>(blanks(frame) % 31);
    EXPECT_EQ(rows[3], std::string(column, ' ') + "*") << "marker, frame " << frame;
    std::string progress;
    if (frame == 5) progress = "CLEARING MEMORY";
    if (frame >= 36 && frame < 100) progress = "(A) <-- " + std::to_string((frame - 6) / 4 / 2) + "%";
    if (frame == 100) progress = "Stopped Recording";
    if (frame >= kPlayback) progress = "(A) --> " + std::to_string((frame - kPlayback + 1) / 4 / 2) + "%";
    if (frame == 5) {
      EXPECT_EQ(rows[5], "WAITING FOR TOUCH.");
    }
    EXPECT_EQ(rows[4], progress) << "recorder line, frame " << frame;
  }

  std::vector<uint32_t> expected(201, 0);
  for (uint32_t slot = 7; slot <= 12; slot++) expected[slot] = 261;
  for (uint32_t slot = 13; slot <= 20; slot++) expected[slot] = 293;
  EXPECT_EQ(playedSlots(run, CMD_TRACK_A_TONE, kPlayback, "playback after the wrap"), expected);
}

// A frame run in steps of a few lines, as the desktop player runs it beside
// the audio device, gives the same writes, pairs and sound as the frame run
// whole; here with the input of a recording and its playback.
TEST(FrameLoop, AFrameRunInStepsMatchesTheWholeFrame) {
  const InputScript script = parseScript(
      "10 touch 45 150\n30 down Y A\n40 touch 135 150\n60 lift\n70 up Y A\n80 down A\n82 up A\n"
      "90 down L\n91 up L\n100 touch 200 150\n140 lift\n",
      "steps");
  auto boot = [] {
    host::MachineConfig config;
    config.arm9 = host::ProgramImage::fromFile(instrumentProgram("arm9"));
    config.arm7 = host::ProgramImage::fromFile(instrumentProgram("arm7"));
    return std::make_unique<host::Machine>(config);
  };
  auto whole = boot(), stepped = boot();
  FifoPairing wholePairs(*whole), steppedPairs(*stepped);
  std::vector<int16_t> wholeAudio, steppedAudio;
  host::InputState input;
  std::size_t nextEvent = 0;
  const int steps[] = {1, 47, 3, 144, 192, 2, 100, 263};  // lines a step ends before, cycled
  std::size_t step = 0;
  for (uint32_t frame = 0; frame < 200; frame++) {
    input = script.apply(frame, input, nextEvent);
    for (host::Machine* machine : {whole.get(), stepped.get()}) {
      if (!(input == machine->input())) machine->setInput(input);
    }
    whole->runFrame();
    std::vector<int16_t> audio = whole->takeAudio();
    wholeAudio.insert(wholeAudio.end(), audio.begin(), audio.end());
    while (stepped->frame() == frame) {
      int from = stepped->line();
      int line = std::min(std::max(from + 1, steps[step++ % std::size(steps)]), host::Machine::kLinesPerFrame);
      stepped->runUntilLine(line);
      audio = stepped->takeAudio();
      // A step's sound is there once it ran: about 3.05 stereo samples a line.
      ASSERT_GE(audio.size() / 2 + 3, static_cast<std::size_t>((line - from) * 3)) << frame << ":" << from;
      steppedAudio.insert(steppedAudio.end(), audio.begin(), audio.end());
    }
  }
  ASSERT_GT(step, 400u);
  ASSERT_FALSE(wholePairs.pairs().empty());
  ASSERT_EQ(steppedPairs.pairs().size(), wholePairs.pairs().size());
  for (std::size_t i = 0; i < wholePairs.pairs().size(); i++) {
    const FifoPair &a = wholePairs.pairs()[i], &b = steppedPairs.pairs()[i];
    ASSERT_TRUE(a.frame == b.frame && a.code == b.code && a.content == b.content) << "pair " << i;
  }
  ASSERT_EQ(stepped->writes().size(), whole->writes().size());
  for (std::size_t i = 0; i < whole->writes().size(); i++) {
    const host::RegisterWrite &a = whole->writes()[i], &b = stepped->writes()[i];
    ASSERT_TRUE(a.frame == b.frame && a.line == b.line && a.cpu == b.cpu && a.address == b.address &&
                a.width == b.width && a.value == b.value)
        << "write " << i;
  }
  EXPECT_EQ(steppedAudio.size(), wholeAudio.size());
  EXPECT_TRUE(steppedAudio == wholeAudio);
  EXPECT_TRUE(std::any_of(wholeAudio.begin(), wholeAudio.end(), [](int16_t s) { return s > 2000; }));
}

}  // namespace
}  // namespace pixitone::testing
