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

#include "fifo_pairs.h"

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

}  // namespace pixitone::midi
