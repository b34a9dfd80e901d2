#include "metronome.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pixitone {

namespace {
constexpr uint64_t kFramesAMinute = 60ull * Metronome::kSampleRate;
constexpr double kClickAmplitude = 9000;
constexpr double kClickDecayFrames = 0.008 * Metronome::kSampleRate;
}  // namespace

void Metronome::setOn(bool on) {
  if (on && !on_) {
    position_ = 0;
    countInBeats_ = 0;
  }
  on_ = on;
}

void Metronome::countIn() {
  if (!on_) return;
  position_ = 0;
  countInBeats_ = static_cast<int64_t>(settings_.countInBars) * settings_.beatsPerBar;
}

int64_t Metronome::beatAt(uint64_t position) const {
  return static_cast<int64_t>(position * static_cast<uint64_t>(settings_.tempo) / kFramesAMinute);
}

uint64_t Metronome::beatStart(int64_t beat) const {
  const uint64_t tempo = static_cast<uint64_t>(settings_.tempo);
  return (static_cast<uint64_t>(beat) * kFramesAMinute + tempo - 1) / tempo;
}

void Metronome::render(std::span<int16_t> clicks) {
  const std::size_t frames = clicks.size() / 2;
  std::ranges::fill(clicks, int16_t{0});
  if (!on_) return;
  for (std::size_t i = 0; i < frames; i++) {
    const uint64_t position = position_ + i;
    const int64_t beat = beatAt(position);
    const uint64_t into = position - beatStart(beat);
    if (into >= static_cast<uint64_t>(kClickFrames)) continue;
    const bool accent = beat % settings_.beatsPerBar == 0;
    const bool counting = beat < countInBeats_;
    const int hz = counting ? (accent ? kCountInAccentHz : kCountInBeatHz) : (accent ? kAccentHz : kBeatHz);
    const double t = static_cast<double>(into);
    const double value =
        kClickAmplitude * std::exp(-t / kClickDecayFrames) * std::sin(2 * std::numbers::pi * hz * t / kSampleRate);
    clicks[2 * i] = clicks[2 * i + 1] = static_cast<int16_t>(std::lround(value));
  }
  position_ += frames;
}

std::string Metronome::beatText() const {
  if (!on_) return "";
  const int64_t current = beat();
  const std::string count =
      std::to_string(current % settings_.beatsPerBar + 1) + "/" + std::to_string(settings_.beatsPerBar);
  if (current < countInBeats_) return "count-in " + count;
  return std::to_string(settings_.tempo) + " bpm " + count;
}

void mixClicks(std::span<int16_t> sound, std::span<const int16_t> clicks) {
  const std::size_t count = std::min(sound.size(), clicks.size());
  for (std::size_t i = 0; i < count; i++) {
    sound[i] = static_cast<int16_t>(std::clamp(sound[i] + clicks[i], -32768, 32767));
  }
}

}  // namespace pixitone
