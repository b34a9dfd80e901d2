// What the programs play, as MIDI: the command pairs the sound processor
// takes, followed as the sound processor follows them (the drone taking
// track A's channel, the live tone's duty counter), turned into channel
// messages. One MIDI channel per sound channel; a new frequency ends the
// old note and starts the new one, with the pitch bend that gives the
// instrument's whole-hertz frequency on the nearest equal-tempered note.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "commands.h"
#include "fifo_pairs.h"
#include "midi_notes.h"

namespace pixitone::midi {

// MIDI channels (0-based; 1 to 5 as people count them).
enum Channel : uint8_t {
  kLiveChannel = 0,
  kTrackAChannel = 1,
  kTrackBChannel = 2,
  kTrackXChannel = 3,
  kDroneChannel = 4
};
constexpr int kChannels = 5;
// The square wave's duty as a controller (71: timbre), 16 to 127 for one
// to eight eighths.
constexpr uint8_t kDutyController = 71;
constexpr uint8_t kVelocity = 100;  // the channels' volume field

struct MidiMessage {
  uint32_t frame = 0;  // the frame whose pairs made it
  uint8_t size = 0;
  std::array<uint8_t, 3> bytes{};
  uint8_t channel() const { return bytes[0] & 0x0F; }
};

class Translation {
 public:
  // The sound processor's state at power-on: nothing sounds.
  void reset() { *this = Translation{}; }
  // The messages every channel gets first: pitch bend range (RPN 0), the
  // duty controller.
  static void setup(uint32_t frame, std::vector<MidiMessage>& out);
  // One frame's pairs, in the order the sound processor took them.
  void frame(uint32_t frame, std::span<const FifoPair> pairs, std::vector<MidiMessage>& out);
  // The notes that sound now, with their bends and the live duty, for a
  // stream that starts in the middle of a performance.
  void sounding(uint32_t frame, std::vector<MidiMessage>& out) const;
  // Note off for everything that sounds (at the end of a stream).
  void silence(uint32_t frame, std::vector<MidiMessage>& out);

 private:
  struct Voice {
    int32_t hz = 0;
    int note = -1;  // the MIDI note on, or -1
  };
  std::array<Voice, kChannels> voices_{};
  int32_t waveDuty_ = 3;
  int32_t sentDuty_ = 3;
  bool drone_ = false;

  void play(uint32_t frame, Channel channel, int32_t hz, std::vector<MidiMessage>& out);
};

// The controller value of a duty code (its low three bits, as the channel takes it).
uint8_t dutyValue(int32_t dutyCode);

// Inline: the session core is built into several programs and the page,
// and every one of them has the translation without another source file.
namespace detail {

inline constexpr int32_t kDroneHz = 130;
inline constexpr int32_t kTrackDuty = 3;

inline MidiMessage message(uint32_t frame, uint8_t status, uint8_t first, uint8_t second) {
  MidiMessage result;
  result.frame = frame;
  result.size = 3;
  result.bytes = {status, first, second};
  return result;
}

inline void controller(uint32_t frame, uint8_t channel, uint8_t number, uint8_t value, std::vector<MidiMessage>& out) {
  out.push_back(message(frame, static_cast<uint8_t>(0xB0 | channel), number, value));
}

inline void noteOn(uint32_t frame, uint8_t channel, const Pitch& pitch, std::vector<MidiMessage>& out) {
  // The bend first: the note starts at its pitch.
  out.push_back(message(frame, static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(pitch.bend & 0x7F),
                        static_cast<uint8_t>(pitch.bend >> 7)));
  out.push_back(message(frame, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(pitch.note), kVelocity));
}

}  // namespace detail

inline uint8_t dutyValue(int32_t dutyCode) {
  int eighths = static_cast<int>(static_cast<uint32_t>(dutyCode) & 7u) + 1;
  return static_cast<uint8_t>((eighths * 127 + 4) / 8);
}

inline void Translation::setup(uint32_t frame, std::vector<MidiMessage>& out) {
  for (uint8_t channel = 0; channel < kChannels; channel++) {
    // RPN 0 (pitch bend sensitivity): kBendSemitones and 0 cents, then the
    // null RPN so that a stray data entry changes nothing.
    detail::controller(frame, channel, 101, 0, out);
    detail::controller(frame, channel, 100, 0, out);
    detail::controller(frame, channel, 6, kBendSemitones, out);
    detail::controller(frame, channel, 38, 0, out);
    detail::controller(frame, channel, 101, 127, out);
    detail::controller(frame, channel, 100, 127, out);
    detail::controller(frame, channel, kDutyController, dutyValue(detail::kTrackDuty), out);
  }
}

inline void Translation::play(uint32_t frame, Channel channel, int32_t hz, std::vector<MidiMessage>& out) {
  Voice& voice = voices_[channel];
  if (hz <= 0) hz = 0;
  if (hz == voice.hz) return;
  if (voice.note >= 0) {
    out.push_back(detail::message(frame, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(voice.note), 0));
    voice.note = -1;
  }
  voice.hz = hz;
  if (auto pitch = pitchOfHertz(hz)) {
    detail::noteOn(frame, channel, *pitch, out);
    voice.note = pitch->note;
  }
}

inline void Translation::frame(uint32_t frame, std::span<const FifoPair> pairs, std::vector<MidiMessage>& out) {
  for (const FifoPair& pair : pairs) {
    auto content = static_cast<int32_t>(pair.content);
    switch (pair.code) {
      case CMD_DUTY_UP:
        waveDuty_++;
        continue;  // no channel is written
      case CMD_DUTY_DOWN:
        waveDuty_--;
        continue;
      case CMD_DRONE_TOGGLE:
        if (drone_) play(frame, kDroneChannel, 0, out);
        drone_ = !drone_;
        break;
      case CMD_TOUCH_TONE:
        // The live channel takes a new duty with its next tone command.
        if (dutyValue(waveDuty_) != dutyValue(sentDuty_)) {
          detail::controller(frame, kLiveChannel, kDutyController, dutyValue(waveDuty_), out);
        }
        sentDuty_ = waveDuty_;
        play(frame, kLiveChannel, content, out);
        break;
      default:
        break;
    }
    // Track A's sound channel carries the drone while it is on, and every
    // pair but the duty steps asserts it again.
    if (drone_) {
      play(frame, kTrackAChannel, 0, out);
      play(frame, kDroneChannel, detail::kDroneHz, out);
    } else if (pair.code == CMD_TRACK_A_TONE) {
      play(frame, kTrackAChannel, content, out);
    }
    if (pair.code == CMD_TRACK_B_TONE) play(frame, kTrackBChannel, content, out);
    if (pair.code == CMD_TRACK_X_TONE) play(frame, kTrackXChannel, content, out);
  }
}

inline void Translation::sounding(uint32_t frame, std::vector<MidiMessage>& out) const {
  detail::controller(frame, kLiveChannel, kDutyController, dutyValue(sentDuty_), out);
  for (uint8_t channel = 0; channel < kChannels; channel++) {
    if (voices_[channel].note < 0) continue;
    if (auto pitch = pitchOfHertz(voices_[channel].hz)) detail::noteOn(frame, channel, *pitch, out);
  }
}

inline void Translation::silence(uint32_t frame, std::vector<MidiMessage>& out) {
  for (uint8_t channel = 0; channel < kChannels; channel++) play(frame, static_cast<Channel>(channel), 0, out);
}

}  // namespace pixitone::midi
