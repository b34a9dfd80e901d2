// The player's metronome: clicks on the host's own output, mixed into what
// the audio device plays after the machine's sound is taken, so they are
// never in the DS's sound, the session or a take (unless the config file's
// metronome_in_takes asks for them in takes' WAVs). With it on, arming a
// track for recording starts the bar anew with a count-in of its own
// sound, so that the first touch can fall on the downbeat after it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pixitone {

struct MetronomeSettings {
  int tempo = 120;      // beats a minute
  int beatsPerBar = 4;  // the first is accented
  int countInBars = 1;  // before a recording; 0: none
};

class Metronome {
 public:
  static constexpr int kSampleRate = 48000;
  // The click's length and pitches (Hz): accented, plain, and the count-in's.
  static constexpr int kClickFrames = 1440;  // 30 ms
  static constexpr int kAccentHz = 1760;
  static constexpr int kBeatHz = 1320;
  static constexpr int kCountInAccentHz = 2640;
  static constexpr int kCountInBeatHz = 1980;

  explicit Metronome(MetronomeSettings settings = {}) : settings_(settings) {}
  const MetronomeSettings& settings() const { return settings_; }
  // Switched on, a bar starts at the next sample.
  void setOn(bool on);
  bool on() const { return on_; }
  // A track was armed: with the metronome on, the bar starts anew and the
  // count-in's bars come first.
  void countIn();
  bool countingIn() const { return on_ && beat() < countInBeats_; }
  // Writes the clicks of the next clicks.size() / 2 stereo frames (silence
  // while off) and moves on by as much.
  void render(std::span<int16_t> clicks);
  // "120 bpm 3/4", "count-in 3/4", "" while off.
  std::string beatText() const;
  // The beat (from 0) the next sample falls in, and that beat's first sample.
  int64_t beat() const { return beatAt(position_); }
  uint64_t beatStart(int64_t beat) const;

 private:
  int64_t beatAt(uint64_t position) const;

  MetronomeSettings settings_;
  bool on_ = false;
  uint64_t position_ = 0;  // stereo frames since the bar began
  int64_t countInBeats_ = 0;
};

// sound[i] += clicks[i], saturating; as far as both reach.
void mixClicks(std::span<int16_t> sound, std::span<const int16_t> clicks);

}  // namespace pixitone
