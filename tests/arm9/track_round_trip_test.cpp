// A phrase recorded into track B by touch comes back through the sound: the
// played-back notes, measured from the rendered audio, have the recorded
// frequencies and sit on the track's four-frame slots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_analysis.h"
#include "instrument_run.h"

namespace pixitone::testing {
namespace {

constexpr double kSampleRate = 48000.0;
constexpr double kFramesPerSecond = 33513982.0 / (2130.0 * 263.0);
constexpr double kSamplesPerFrame = kSampleRate / kFramesPerSecond;

// What the channel sounds for a content of `hertz`: the timer reload that
// the sound processor computes, at the console's timer clock.
double soundedFrequency(int hertz) {
  int reload = 65536 - 2097152 / hertz;
  return 16756991.0 / (8.0 * (65536 - reload));
}

// The first sample from `from` on where the signal's envelope (RMS over a
// 2 ms window) rises above, or falls below, a fifth of `level`.
std::size_t envelopeCrossing(const std::vector<double>& signal, std::size_t from, double level, bool rising) {
  constexpr std::size_t kWindow = 96;
  for (std::size_t start = from; start + kWindow < signal.size(); start += 8) {
    bool loud = test::rms(std::span(signal).subspan(start, kWindow)) > level / 5;
    if (loud == rising) return start;
  }
  return signal.size();
}

TEST(TrackRoundTrip, FourNotesRecordedIntoTrackBPlayBackAtTheirFrequenciesAndSlots) {
  // Four touches of 16 frames, 20 frames apart, in the lower band: C, E, G
  // and the high C. Y and B arm track B; releasing Y (B still held) stops
  // the recording and starts the playback; the stylus stays up meanwhile,
  // so only channel 10 sounds.
  const int columns[4] = {14, 75, 135, 230};
  const int notes[4] = {261, 330, 392, 523};
  std::string script = "10 down Y B\n";
  for (int note = 0; note < 4; note++) {
    script += std::to_string(50 + 20 * note) + " touch " + std::to_string(columns[note]) + " 150\n";
    script += std::to_string(66 + 20 * note) + " lift\n";
  }
  script += "160 up Y\n161 up B\n";
  InstrumentRun run = runInstrument({.script = script, .frames = 300});

  std::vector<double> left = test::channelOf(run.machine->audio(), 2, 0);
  // Playback starts in frame 160: its first pair goes out then.
  std::vector<FifoPair> first = run.pairsIn(160);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back().code, 10003u);
  std::size_t playbackStart = static_cast<std::size_t>(160 * kSamplesPerFrame);

  // The recording stored note k from slot 5k on (touches 20 frames apart
  // from the first one). Playback step p (1..800) plays slot p / 4 and goes
  // out in frame 159 + p, at the vertical blank (line 192): slot 0 gets only
  // steps 1-3, so note 0 starts at step 1 and note k at step 20k.
  auto expectedOnset = [&](int note) {
    int step = note == 0 ? 1 : 20 * note;
    return ((159.0 + step) * 263.0 + 192.0) * kSamplesPerFrame / 263.0;
  };
  std::size_t previousOnset = 0;
  for (int note = 0; note < 4; note++) {
    // The next note starts after the silent slot that ends the one before.
    std::size_t searchFrom = note == 0 ? playbackStart : envelopeCrossing(left, previousOnset, 4000, false);
    std::size_t onset = envelopeCrossing(left, searchFrom, 4000, true);
    ASSERT_LT(onset, left.size()) << "note " << note;
    EXPECT_NEAR(static_cast<double>(onset), expectedOnset(note), kSamplesPerFrame / 2) << "note " << note;
    // Twelve frames inside the note, away from its edges.
    std::size_t from = onset + static_cast<std::size_t>(2 * kSamplesPerFrame);
    auto window = std::span(left).subspan(from, static_cast<std::size_t>(12 * kSamplesPerFrame));
    double measured = test::fundamentalFrequency(window, kSampleRate);
    EXPECT_NEAR(measured, soundedFrequency(notes[note]), soundedFrequency(notes[note]) * 0.001) << "note " << note;
    previousOnset = onset;
  }
  // After the phrase the track is silent: the slots after the last note
  // were never written.
  std::size_t afterPhrase = previousOnset + static_cast<std::size_t>(20 * kSamplesPerFrame);
  EXPECT_LT(test::rms(std::span(left).subspan(afterPhrase, static_cast<std::size_t>(20 * kSamplesPerFrame))), 1.0);
}

}  // namespace
}  // namespace pixitone::testing
