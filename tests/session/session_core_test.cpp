// One table of inputs through the session core as each front end drives it:
// the headless runner (whole frames of a replayed script), the desktop
// player (live input in blocks of scanlines, as the audio device asks for
// them) and the page (live input a whole frame at a time). Every way gives
// the same command pairs and the same sound, byte for byte, and the input
// log each live way keeps opens again to the same.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner.h"
#include "session.h"
#include "session_journal.h"

namespace pixitone {
namespace {

ProgramPaths programs() {
  return {std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-arm9.so",
          std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-arm7.so"};
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Played {
  std::string fifo;
  std::vector<int16_t> sound;
  std::string script;  // the session's input log
};

// The script's input fed live, as a front end would: set at the line it
// changes at, the machine run in blocks of `block` scanlines.
Played playLive(const InputScript& script, uint32_t frames, int block, SessionListener* listener = nullptr) {
  Session session(programs());
  session.setListener(listener);
  if (listener) listener->powerOn();
  Played played;
  host::InputState input;
  std::size_t next = 0;
  while (session.frame() < frames) {
    // Blocks end where the script changes the input, as a front end's
    // input arrives between two blocks.
    int line = session.line();
    input = script.applyAt(session.frame(), line, input, next);
    session.setInput(input);
    int lines = block;
    if (std::optional<int> change = script.nextScanline(session.frame(), next)) lines = std::min(lines, *change - line);
    std::span<const int16_t> sound = session.runLines(lines);
    played.sound.insert(played.sound.end(), sound.begin(), sound.end());
    if (session.line() == 0) played.fifo += formatFifo(session.framePairs());
  }
  played.script = session.scriptText();
  return played;
}

Played runWithRunner(const std::filesystem::path& folder, const std::string& scriptPath, uint32_t frames) {
  RunOptions options;
  options.programs = programs();
  options.frames = frames;
  options.fifo = (folder / "run.fifo").string();
  options.wav = (folder / "run.wav").string();
  runHeadless(loadScript(scriptPath), options);
  Played played;
  played.fifo = fileText(options.fifo);
  std::string wav = fileText(options.wav);
  played.sound.resize((wav.size() - 44) / 2);
  std::memcpy(played.sound.data(), wav.data() + 44, played.sound.size() * 2);
  return played;
}

struct Case {
  const char* name;
  const char* script;  // a file of examples/ or the text itself
  uint32_t frames;
};

const Case kCases[] = {
    {"the demo", "demo.script", 900},
    {"a recorded track", "record-track-a.script", 600},
    {"drone and duty", "drone-and-duty.script", 400},
    // Touches that move within a frame wait for the next frame's start, so a
    // drag is held to one event a frame in the log and replays the same.
    {"a drag within frames",
     "10 touch 20 150\n10:40 touch 60 150\n10:90 touch 100 150\n11:5 touch 140 150\n"
     "12:200 touch 180 150\n30 down Y A\n31:100 touch 45 150\n40 lift\n41 up Y A\n"
     "60 down A\n61 up A\n",
     300},
    // Presses shorter than a frame's lines are held until the programs see them.
    {"taps within a frame", "20:10 down L\n20:30 up L\n50:100 touch 45 150\n50:120 lift\n", 200},
};

class SessionCore : public ::testing::TestWithParam<Case> {};

TEST_P(SessionCore, EveryFrontEndsWayGivesTheSameBytes) {
  const Case& c = GetParam();
  auto folder = std::filesystem::temp_directory_path() / ("pixitone-core-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::string path = std::string(PIXITONE_SOURCE_DIR) + "/examples/" + c.script;
  if (!std::filesystem::exists(path)) {
    path = (folder / "case.script").string();
    std::ofstream(path) << c.script;
  }
  InputScript script = loadScript(path);
  // The live ways hold short taps; the runner plays the script as written.
  // Where the two differ, the live ways' own log is what replays.
  Played player = playLive(script, c.frames, 48);
  Played page = playLive(script, c.frames, host::Machine::kLinesPerFrame);
  EXPECT_EQ(player.fifo, page.fifo);
  EXPECT_EQ(player.sound, page.sound);
  ASSERT_FALSE(player.fifo.empty());

  // The player's log, saved and run by the runner, is the same performance.
  std::string logged = (folder / "logged.script").string();
  std::ofstream(logged) << player.script;
  Played runner = runWithRunner(folder, logged, c.frames);
  EXPECT_EQ(runner.fifo, player.fifo) << c.name;
  EXPECT_EQ(runner.sound, player.sound) << c.name;

  // And the journal written as it went holds that same log.
  std::string journalPath = (folder / "journal.script").string();
  {
    SessionJournal journal(journalPath);
    playLive(script, c.frames, 48, &journal);
  }
  SavedSession journaled = loadSession(journalPath);
  EXPECT_EQ(journaled.frames, c.frames);
  Played fromJournal = runWithRunner(folder, journalPath, c.frames);
  EXPECT_EQ(fromJournal.fifo, player.fifo) << c.name;
  std::filesystem::remove_all(folder);
}

constexpr uint32_t kLiveFrames = 120;

// The script replayed, then live frames with nothing touched: the sound of
// each frame run, with the replay's sound kept or dropped.
std::vector<std::vector<int16_t>> replayThenLive(const InputScript& script, uint32_t frames, bool replaySound) {
  SessionOptions options;
  options.replaySound = replaySound;
  Session session(programs(), options);
  session.open(script, frames);
  std::vector<std::vector<int16_t>> sound;
  auto run = [&] {
    std::span<const int16_t> samples = session.runFrame();
    sound.emplace_back(samples.begin(), samples.end());
  };
  while (session.replaying()) run();
  for (uint32_t live = 0; live < kLiveFrames; live++) run();
  return sound;
}

TEST_P(SessionCore, ASilentReplayGoesOnWithTheSoundOfAHeardOne) {
  const Case& c = GetParam();
  std::string path = std::string(PIXITONE_SOURCE_DIR) + "/examples/" + c.script;
  InputScript script = std::filesystem::exists(path) ? loadScript(path) : parseScript(c.script, c.name);
  uint32_t end = std::max(c.frames / 2, script.lastFrame().value_or(0) + 1);
  std::vector<std::vector<int16_t>> heard = replayThenLive(script, c.frames / 2, true);
  std::vector<std::vector<int16_t>> silent = replayThenLive(script, c.frames / 2, false);
  ASSERT_EQ(heard.size(), end + kLiveFrames);
  ASSERT_EQ(silent.size(), heard.size());
  for (uint32_t frame = 0; frame < heard.size(); frame++) {
    if (frame < end) {
      EXPECT_TRUE(silent[frame].empty()) << "frame " << frame;
      EXPECT_FALSE(heard[frame].empty()) << "frame " << frame;
    } else {
      ASSERT_EQ(silent[frame], heard[frame]) << c.name << ": the live sound differs from frame " << frame;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionCore, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace pixitone
