// The three tracks: recording starts and stops, which track a frame stores
// into and which slot, the memory limit, playback progress and its pairs,
// and track A under the drone. What was recorded is read back by playing
// the track and collecting the pairs it sends.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "instrument_helpers.h"

namespace pixitone::testing {
namespace {

// Slots from..to (inclusive) set to a tone, the rest silent.
struct SlotRun {
  uint32_t from, to, tone;
};
std::vector<uint32_t> slotsWith(std::initializer_list<SlotRun> runs) {
  std::vector<uint32_t> slots(201, 0);
  for (const auto& run : runs) {
    for (uint32_t slot = run.from; slot <= run.to; slot++) slots[slot] = run.tone;
  }
  return slots;
}

std::set<uint32_t> frameRange(uint32_t first, uint32_t last) {
  std::set<uint32_t> frames;
  for (uint32_t frame = first; frame <= last; frame++) frames.insert(frame);
  return frames;
}

std::vector<uint32_t> frameList(uint32_t first, uint32_t last) {
  std::vector<uint32_t> frames;
  for (uint32_t frame = first; frame <= last; frame++) frames.push_back(frame);
  return frames;
}

// Sound channel 9 (track A or the drone) as the sound processor writes it.
constexpr uint32_t kChannel9Control = 0x04000490;
constexpr uint32_t kChannel9Timer = 0x04000498;
constexpr uint32_t kSounding = 0xE3400064;  // duty 3, volume 100
constexpr uint32_t kSilent = 0xE3400000;
constexpr uint32_t kTimer130Hz = 49405;
constexpr uint32_t kTimer261Hz = 57501;

std::set<uint32_t> valuesWritten(const InstrumentRun& run, uint32_t address, uint32_t from, uint32_t to) {
  std::set<uint32_t> values;
  for (const auto& write : run.writesTo(host::CpuId::Arm7, address)) {
    if (write.frame >= from && write.frame < to) values.insert(write.value);
  }
  return values;
}

// Most cases record with the same timing: Y and a track button from frame
// 10 with the stylus down from 10, seen at 11 where the counter reads 12, so
// the pass of frame F stores into slot (F - 11) / 4. The 30 frames after the
// start store nothing, so the first slot written is 7 (frames 39 to 42, of
// which 41 and 42 store), and letting go at 60 leaves slot 12 (frame 59) as
// the last one.
std::string recordFrom10To60(const char* track, int px) {
  std::string t(track);
  return "10 down Y " + t + "\n10 touch " + std::to_string(px) + " 150\n60 up Y " + t + "\n60 lift\n";
}

struct RecorderCase {
  const char* name;
  std::string script;
  uint32_t frames;
  std::set<uint32_t> consoleFrames;
  bool recordWrites;
  std::function<void(const InstrumentRun&, const std::string&)> check;
};

void PrintTo(const RecorderCase& recorderCase, std::ostream* out) { *out << recorderCase.name; }

const std::vector<RecorderCase>& recorderCases() {
  static const std::vector<RecorderCase> cases = {
      {"a recording start clears only its own track",
       recordFrom10To60("A", 10) +
           // B from 70: touch seen at 71, slot (F - 71) / 4, stored 101..119.
           "70 down Y B\n70 touch 45 150\n120 up Y B\n120 lift\n"
           // A cleared again and never touched.
           "130 down Y A\n131 up Y A\n170 down A B\n171 up A B\n",
       975,
       {130, 161},
       false,
       [](const InstrumentRun& run, const std::string& name) {
         expectMessageRows(run, 130, {"CLEARING MEMORY", "WAITING FOR TOUCH."}, name);
         expectMessageRows(run, 161, {"Stopped Recording"}, name);
         EXPECT_EQ(playedSlots(run, CMD_TRACK_A_TONE, 170, name + ", A"), slotsWith({}));
         EXPECT_EQ(playedSlots(run, CMD_TRACK_B_TONE, 170, name + ", B"), slotsWith({{7, 12, 293}}));
       }},
      {"Y without a track button starts nothing",
       "10 down Y\n15 touch 45 150\n25 lift\n40 up Y\n50 down A\n51 up A\n",
       60,
       {10, 20, 45, 50},
       false,
       [](const InstrumentRun& run, const std::string& name) {
         for (uint32_t frame : {10u, 20u, 45u}) expectMessageRows(run, frame, {}, name);
         // A recording would have been stopped here, before the playback line.
         expectMessageRows(run, 50, {"(A) --> 0%"}, name);
         EXPECT_EQ(framesWithCode(run, CMD_TRACK_A_TONE, 0, 60), frameList(50, 59)) << name;
         for (uint32_t frame = 0; frame < 60; frame++) {
           EXPECT_EQ(pairsOf(run, frame).size(), frame >= 50 ? 2u : 1u) << name << ", frame " << frame;
         }
       }},
      {"Y with A and B records A and plays nothing",
       "10 down Y A B\n10 touch 10 150\n60 up Y A B\n60 lift\n70 down A B\n71 up A B\n",
       875,
       {10, 45},
       false,
       [](const InstrumentRun& run, const std::string& name) {
         expectMessageRows(run, 10, {"CLEARING MEMORY", "WAITING FOR TOUCH."}, name);
         expectMessageRows(run, 45, {"(A) <-- 4%"}, name);
         EXPECT_EQ(framesWithCode(run, CMD_TRACK_A_TONE, 0, 70), std::vector<uint32_t>{}) << name;
         EXPECT_EQ(framesWithCode(run, CMD_TRACK_B_TONE, 0, 70), std::vector<uint32_t>{}) << name;
         EXPECT_EQ(playedSlots(run, CMD_TRACK_A_TONE, 70, name + ", A"), slotsWith({{7, 12, 261}}));
         EXPECT_EQ(playedSlots(run, CMD_TRACK_B_TONE, 70, name + ", B"), slotsWith({}));
       }},
      {"a recording started on A and continued with B stores into B without clearing it",
       recordFrom10To60("B", 45) +
           // A from 70: slot (F - 71) / 4, stored from 101; B instead of A
           // from 110 (inside slot 9); let go at 130.
           "70 down Y A\n70 touch 100 150\n110 down B\n110 up A\n130 up Y B\n130 lift\n140 down A B\n141 up A B\n",
       945,
       {109, 110},
       false,
       [](const InstrumentRun& run, const std::string& name) {
         expectMessageRows(run, 109, {"(A) <-- 4%"}, name);
         expectMessageRows(run, 110, {"(B) <-- 4%"}, name);
         EXPECT_EQ(playedSlots(run, CMD_TRACK_A_TONE, 140, name + ", A"), slotsWith({{7, 9, 349}}));
         EXPECT_EQ(playedSlots(run, CMD_TRACK_B_TONE, 140, name + ", B"), slotsWith({{7, 8, 293}, {9, 14, 349}}));
       }},
      {"Y held with every track button released stores, prints and stops nothing",
       // Touch seen at 11, stored from 41 as slot (F - 11) / 4. A is let go
       // from 60 to 79 with Y still held, then held again until 100.
       "10 down Y A\n10 touch 45 150\n60 up A\n80 down A\n100 up Y A\n100 lift\n110 down A\n111 up A\n",
       915,
       {70, 79, 100},
       false,
       [](const InstrumentRun& run, const std::string& name) {
         expectMessageRows(run, 70, {}, name);
         expectMessageRows(run, 79, {}, name);
         expectMessageRows(run, 100, {"Stopped Recording"}, name);
         EXPECT_EQ(playedSlots(run, CMD_TRACK_A_TONE, 110, name), slotsWith({{7, 12, 293}, {17, 22, 293}}));
       }},
      {"releasing Y with A held stops the recording and plays A in the same frame",
       "10 down Y A\n10 touch 10 150\n60 up Y\n60 lift\n61 up A\n",
       865,
       {60, 61},
       false,
       [](const InstrumentRun& run, const std::string& name) {
         expectMessageRows(run, 60, {"Stopped Recording", "(A) --> 0%"}, name);
         expectMessageRows(run, 61, {"(A) --> 0%"}, name);
         EXPECT_EQ(pairsOf(run, 60), (std::vector<Pair>{{CMD_TOUCH_TONE, 0}, {CMD_TRACK_A_TONE, 0}})) << name;
         EXPECT_EQ(playedSlots(run, CMD_TRACK_A_TONE, 60, name), slotsWith({{7, 12, 261}}));
       }},
      {"a slot keeps the last tone that was not silence in its window",
       // Column 1 from 53 (inside slot 10), lift at 61 (inside slot 12),
       // column 2 touched at 69 and seen at 70 (inside slot 14).
       "10 down Y A\n10 touch 10 150\n53 touch 45 150\n61 lift\n69 touch 70 150\n80 up Y A\n80 lift\n"
       "90 down A\n91 up A\n",
       895,
       {},
       false,
       [](const InstrumentRun& run, const std::string& name) {
         EXPECT_EQ(playedSlots(run, CMD_TRACK_A_TONE, 90, name),
                   slotsWith({{7, 9, 261}, {10, 12, 293}, {14, 17, 330}}));
       }},
      {"a control key during a recording skips the slots of its time-out",
       "10 down Y A\n10 touch 10 150\n100 down UP\n101 up UP\n200 up Y A\n200 lift\n210 down A\n211 up A\n",
       1015,
       {100, 130, 131},
       false,
       [](const InstrumentRun& run, const std::string& name) {
         expectMessageRows(run, 100, {}, name);
         expectMessageRows(run, 130, {}, name);
         expectMessageRows(run, 131, {"(A) <-- 15%"}, name);
         // Stored 41..99 (slots 7..22) and 131..199 (slots 30..47).
         EXPECT_EQ(playedSlots(run, CMD_TRACK_A_TONE, 210, name), slotsWith({{7, 22, 261}, {30, 47, 261}}));
       }},
      {"the last slot at 799 frames, then memory full; a full playback",
       // Elapsed frames F - 11: 799 at 810, 800 at 811. Slot 199 (frames
       // 807..810) gets column 1.
       "10 down Y A\n10 touch 10 150\n807 touch 45 150\n815 up Y A\n815 lift\n830 down A\n831 up A\n", 1635,
       [] {
         std::set<uint32_t> frames = {806, 809, 810, 811, 814, 815};
         for (uint32_t frame : frameRange(830, 1632)) frames.insert(frame);
         return frames;
       }(),
       false,
       [](const InstrumentRun& run, const std::string& name) {
         expectMessageRows(run, 806, {"(A) <-- 99%"}, name);
         expectMessageRows(run, 810, {"(A) <-- 99%"}, name);
         expectMessageRows(run, 811, {"Memory full."}, name);
         expectMessageRows(run, 814, {"Memory full."}, name);
         expectMessageRows(run, 815, {"Stopped Recording"}, name);
         EXPECT_EQ(playedSlots(run, CMD_TRACK_A_TONE, 830, name), slotsWith({{7, 198, 261}, {199, 199, 293}}));
         // Step p (frame 829 + p) prints slot p / 4 halved: 0 for the first
         // seven steps, 100 only for step 800; nothing once it has stopped.
         for (uint32_t frame = 830; frame <= 1632; frame++) {
           uint32_t position = frame - 829;
           std::vector<std::string> lines;
           if (position <= 800) lines.push_back("(A) --> " + std::to_string(position / 4 / 2) + "%");
           expectMessageRows(run, frame, lines, name);
         }
         EXPECT_EQ(pairsOf(run, 1629), (std::vector<Pair>{{CMD_TOUCH_TONE, 0}, {CMD_TRACK_A_TONE, 0}})) << name;
         EXPECT_EQ(framesWithCode(run, CMD_TRACK_A_TONE, 816, 1635), frameList(830, 1629)) << name;
       }},
      {"a track never recorded sends 0 in every step",
       "10 down B\n11 up B\n",
       820,
       {},
       false,
       [](const InstrumentRun& run, const std::string& name) {
         EXPECT_EQ(playedSlots(run, CMD_TRACK_B_TONE, 10, name), slotsWith({}));
         EXPECT_EQ(framesWithCode(run, CMD_TRACK_B_TONE, 0, 820), frameList(10, 809)) << name;
       }},
      {"a recording on a playing track stops its player without a closing pair",
       recordFrom10To60("X", 70) +
           // X plays from 70 (step p in frame 69 + p) until Y+X at 105.
           "70 down X\n71 up X\n105 down Y X\n150 up Y X\n170 down X\n171 up X\n",
       975,
       {105, 136},
       false,
       [](const InstrumentRun& run, const std::string& name) {
         expectMessageRows(run, 105, {"CLEARING MEMORY", "WAITING FOR TOUCH."}, name);
         expectMessageRows(run, 136, {"WAITING FOR TOUCH."}, name);
         std::vector<uint32_t> frames = frameList(70, 104);
         for (uint32_t frame : frameList(170, 969)) frames.push_back(frame);
         EXPECT_EQ(framesWithCode(run, CMD_TRACK_X_TONE, 0, 975), frames) << name;
         std::vector<uint32_t> before = slotsWith({{7, 12, 330}});
         for (uint32_t frame = 70; frame <= 104; frame++) {
           EXPECT_EQ(contentsOf(run, frame, CMD_TRACK_X_TONE), std::vector<uint32_t>{before[(frame - 69) / 4]})
               << name << ", frame " << frame;
         }
         EXPECT_EQ(pairsOf(run, 105), (std::vector<Pair>{{CMD_TOUCH_TONE, 0}})) << name;
         EXPECT_EQ(playedSlots(run, CMD_TRACK_X_TONE, 170, name + ", after the clear"), slotsWith({}));
       }},
      {"with the drone on, channel 9 keeps the drone while A's pairs go out",
       recordFrom10To60("A", 10) + "70 down L\n71 up L\n110 down A\n111 up A\n",
       915,
       {},
       true,
       [](const InstrumentRun& run, const std::string& name) {
         EXPECT_EQ(playedSlots(run, CMD_TRACK_A_TONE, 110, name), slotsWith({{7, 12, 261}}));
         EXPECT_EQ(valuesWritten(run, kChannel9Control, 110, 910), std::set<uint32_t>{kSounding}) << name;
         EXPECT_EQ(valuesWritten(run, kChannel9Timer, 110, 910), std::set<uint32_t>{kTimer130Hz}) << name;
         for (uint32_t frame = 110; frame < 910; frame++) {
           std::size_t timerWrites = 0;
           for (const auto& write : run.writesTo(host::CpuId::Arm7, kChannel9Timer))
             timerWrites += write.frame == frame;
           EXPECT_GE(timerWrites, 1u) << name << ", frame " << frame;
         }
       }},
      {"without the drone, channel 9 plays track A",
       recordFrom10To60("A", 10) + "110 down A\n111 up A\n",
       915,
       {},
       true,
       [](const InstrumentRun& run, const std::string& name) {
         EXPECT_EQ(valuesWritten(run, kChannel9Control, 110, 910), (std::set<uint32_t>{kSounding, kSilent})) << name;
         EXPECT_EQ(valuesWritten(run, kChannel9Timer, 110, 910), std::set<uint32_t>{kTimer261Hz}) << name;
       }},
  };
  return cases;
}

// One named case per recording or playback, so that one can run alone:
// --gtest_filter='Cases/RecorderTest.*memory_full*'.
class RecorderTest : public ::testing::TestWithParam<RecorderCase> {};

TEST_P(RecorderTest, ScriptedRecordingOrPlayback) {
  const RecorderCase& recorderCase = GetParam();
  InstrumentRun run = runInstrument({.script = recorderCase.script,
                                     .frames = recorderCase.frames,
                                     .consoleFrames = recorderCase.consoleFrames,
                                     .recordWrites = recorderCase.recordWrites});
  recorderCase.check(run, recorderCase.name);
}

// "a recording start clears ..." becomes a_recording_start_clears_...
std::string caseName(const ::testing::TestParamInfo<RecorderCase>& testInfo) {
  std::string name;
  for (const char* c = testInfo.param.name; *c; c++) {
    bool word = std::isalnum(static_cast<unsigned char>(*c));
    if (word)
      name += *c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RecorderTest, ::testing::ValuesIn(recorderCases()), caseName);

}  // namespace
}  // namespace pixitone::testing
