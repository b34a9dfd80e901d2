// The player's two threads at once, as they share the session: the audio
// device's callback thread (SDL's dummy driver, a real callback thread
// without a sound card) runs scanlines through AudioOutput's producer while
// the frame loop's thread feeds input, starts and stops a take and writes
// it from a saver thread, syncs the session's journal, saves the session,
// and opens it again (the frame loop replays it while the device plays
// silence). Every touch of the session is under one lock, as in the player;
// the device's counters are read without it. Built with ThreadSanitizer
// (PIXITONE_TSAN), any race between them fails the run.
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "player_audio.h"
#include "session.h"
#include "session_journal.h"

namespace pixitone {
namespace {

ProgramPaths programs() {
  return {std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-arm9.so",
          std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-arm7.so"};
}

class PlayerThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("pixitone-threads-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  }
  void TearDown() override {
    SDL_Quit();
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

TEST_F(PlayerThreads, TheDeviceRunsFramesWhileTheFrameLoopFeedsInputTakesSavesAndOpens) {
  const uint32_t wakeEvent = SDL_RegisterEvents(1);
  std::recursive_mutex sessionMutex;
  Session session(programs());
  SessionJournal journal(path("last-session.script"));
  session.setListener(&journal);
  journal.powerOn();

  std::string error;
  std::unique_ptr<AudioOutput> audio = AudioOutput::open(wakeEvent, 0, error);
  ASSERT_TRUE(audio) << error;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<int> deviceBlocks{0};
  std::atomic<bool> elsewhere{true};
  audio->setProducer([&] {
    std::lock_guard lock(sessionMutex);
    if (session.replaying()) return AudioOutput::Produced::Nothing;
    if (std::this_thread::get_id() == mainThread) elsewhere = false;
    uint32_t frame = session.frame();
    audio->push(session.runLines(48));
    deviceBlocks++;
    return session.frame() != frame ? AudioOutput::Produced::Frame : AudioOutput::Produced::Sound;
  });
  audio->start();

  // What the frame loop does, each once, when the session reaches its frame.
  struct Step {
    uint32_t frame;
    enum { Touch, Move, Lift, Press, Release, StartTake, StopTake, Sync, Save, Open, Done } what;
  };
  const Step steps[] = {{10, Step::Touch},     {14, Step::Move},  {20, Step::StartTake}, {24, Step::Lift},
                        {30, Step::Press},     {34, Step::Sync},  {36, Step::Release},   {50, Step::StopTake},
                        {54, Step::Save},      {60, Step::Touch}, {62, Step::Sync},      {66, Step::Open},
                        {90, Step::StartTake}, {96, Step::Lift},  {110, Step::StopTake}, {116, Step::Done}};
  std::vector<std::jthread> savers;
  std::vector<Take> takes;
  std::vector<ScriptEvent> savedEvents;
  uint32_t opened = 0;  // frames of the session opened again
  host::InputState live;
  std::size_t next = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (next < std::size(steps)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the device ran too few frames: at step " << next;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == wakeEvent) audio->rearmWake();
    }
    // The device's counters, read as the player's log reads them.
    EXPECT_LE(audio->waitingFrames(), 16384u);
    std::unique_lock lock(sessionMutex);
    if (session.replaying()) {
      session.runReplay(4);  // the frame loop replays; the device waits
      continue;
    }
    const Step& step = steps[next];
    if (session.frame() < step.frame + opened) {
      lock.unlock();
      SDL_Delay(1);
      continue;
    }
    next++;
    switch (step.what) {
      case Step::Touch:
        live.touching = true;
        live.touchX = 45;
        live.touchY = 150;
        break;
      case Step::Move:
        live.touchX = 60;
        break;
      case Step::Lift:
        live.touching = false;
        break;
      case Step::Press:
        live.buttons = host::kButtonY | host::kButtonA;
        break;
      case Step::Release:
        live.buttons = 0;
        break;
      case Step::StartTake:
        session.startTake();
        break;
      case Step::StopTake: {
        Take take = session.stopTake();
        std::string name = path("take-" + std::to_string(takes.size()));
        takes.push_back(take);
        // Written off the frame loop, as the player writes takes.
        savers.emplace_back([take = std::move(take), name] { writeTake(take, name + ".script", name + ".wav"); });
        break;
      }
      case Step::Sync:
        EXPECT_TRUE(journal.sync()) << journal.error();
        break;
      case Step::Save:
        saveSession(session, path("saved.script"));
        savedEvents = session.events();
        break;
      case Step::Open: {
        SavedSession saved = loadSession(path("saved.script"));
        EXPECT_TRUE(sameInput(saved.script.events, savedEvents));
        session.open(std::move(saved.script), saved.frames);
        opened = session.replayEnd();
        break;
      }
      case Step::Done:
        break;
    }
    session.setInput(live);
  }
  audio->close();
  savers.clear();  // joins the writers
  std::lock_guard lock(sessionMutex);
  ASSERT_TRUE(journal.sync()) << journal.error();

  EXPECT_GT(deviceBlocks.load(), 0);
  EXPECT_TRUE(elsewhere.load()) << "the producer ran on the frame loop's thread";
  EXPECT_GT(audio->deliveredFrames(), 0u);
  ASSERT_EQ(takes.size(), 2u);
  for (std::size_t index = 0; index < takes.size(); index++) {
    const Take& take = takes[index];
    std::string base = path("take-" + std::to_string(index));
    EXPECT_GE(take.end - take.first, 15u);
    // Whole frames of 48 kHz stereo, after the 44-byte header.
    EXPECT_EQ(std::filesystem::file_size(base + ".wav"), 44 + take.audio.size() * 2);
    EXPECT_FALSE(take.audio.empty());
    EXPECT_NO_THROW(loadScript(base + ".script"));
  }
  // The journal holds the opened session and what followed it.
  SavedSession kept = loadSession(journal.path());
  EXPECT_TRUE(sameInput(kept.script.events, session.events()));
  EXPECT_EQ(kept.frames, session.length());
  EXPECT_GE(session.events().size(), savedEvents.size() + 1);
}

#if defined(__SANITIZE_THREAD__)
// The check above is only as good as the sanitizer under it: in the
// ThreadSanitizer build, two threads writing one counter without a lock
// end the process with the status of a run with a report (66; make
// test-tsan's halt_on_error=1 ends it at the first).
TEST(ThreadSanitizerGate, AnUnlockedCounterEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int counter = 0;
        std::thread other([&counter] { counter++; });
        counter++;
        other.join();
        std::exit(counter == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(66), "ThreadSanitizer: data race");
}
#endif

}  // namespace
}  // namespace pixitone
