// Standard MIDI Files written from what the programs played: format 1, a
// tempo track and a track per sound channel. Inline, as the translation
// is: the runner and the session core have it in every build of theirs
// without another source file.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "machine.h"
#include "midi_translation.h"
#include "run_error.h"

namespace pixitone::midi {

// Written files: 120 beats a minute, 960 ticks a beat, ticks counted from
// frames at the machine's frame rate.
constexpr uint16_t kTicksPerBeat = 960;
constexpr uint32_t kMicrosecondsPerBeat = 500000;
// The tick of a frame counted from a file's first frame.

// A format 1 file of the messages (each belongs to the track of its
// channel), frames from `first` on, every track ending at frame `end`.
// Throws RunError when the file would outgrow its 32-bit track lengths.

// The names of the tracks after the tempo track, one per channel.

namespace writer_detail {

inline void put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

inline void putVariable(std::string& out, uint64_t value) {
  // At most four bytes of seven bits: deltas up to 2^28 - 1.
  char bytes[4];
  int count = 0;
  do {
    bytes[count++] = static_cast<char>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && count < 4);
  for (int index = count - 1; index >= 0; index--) out.push_back(static_cast<char>(bytes[index] | (index ? 0x80 : 0)));
}

inline constexpr uint64_t kMaxDelta = (1u << 28) - 1;

class TrackWriter {
 public:
  void event(uint64_t tick, std::initializer_list<uint8_t> bytes) {
    delta(tick);
    for (uint8_t byte : bytes) data_.push_back(static_cast<char>(byte));
  }
  void meta(uint64_t tick, uint8_t type, const std::string& payload) {
    delta(tick);
    data_.push_back(static_cast<char>(0xFF));
    data_.push_back(static_cast<char>(type));
    putVariable(data_, payload.size());
    data_ += payload;
  }
  void end(uint64_t tick) { meta(tick, 0x2F, ""); }
  void appendTo(std::string& out) const {
    if (data_.size() > 0xFFFFFFFFu) throw RunError("the MIDI file's track would be longer than 4 GiB");
    out += "MTrk";
    put32(out, static_cast<uint32_t>(data_.size()));
    out += data_;
  }

 private:
  void delta(uint64_t tick) {
    // Deltas longer than a variable-length number holds go in empty steps.
    uint64_t step = tick - last_;
    while (step > kMaxDelta) {
      putVariable(data_, kMaxDelta);
      data_ += "\xFF\x01";  // an empty text event
      data_.push_back(0);
      step -= kMaxDelta;
    }
    putVariable(data_, step);
    last_ = tick;
  }
  std::string data_;
  uint64_t last_ = 0;
};

inline const char* const kTrackNames[kChannels] = {"live tone", "track A", "track B", "track X", "drone"};

}  // namespace writer_detail

// The names of the tracks after the tempo track, one per channel.
inline const char* channelTrackName(int channel) {
  return channel >= 0 && channel < kChannels ? writer_detail::kTrackNames[channel] : "";
}

// The tick of a frame counted from a file's first frame.
inline uint64_t tickOfFrame(uint32_t frames) {
  constexpr double kTicksPerSecond = kTicksPerBeat * 1e6 / kMicrosecondsPerBeat;
  return static_cast<uint64_t>(std::llround(frames * kTicksPerSecond / host::Machine::kFramesPerSecond));
}

// A format 1 file of the messages (each belongs to the track of its
// channel), frames from `first` on, every track ending at frame `end`.
// Throws RunError when the file would outgrow its 32-bit track lengths.
inline std::string midiFileBytes(std::span<const MidiMessage> messages, uint32_t first, uint32_t end) {
  std::string out = "MThd";
  writer_detail::put32(out, 6);
  out += std::string("\x00\x01", 2);  // format 1
  out.push_back(0);
  out.push_back(static_cast<char>(1 + kChannels));
  out.push_back(static_cast<char>(kTicksPerBeat >> 8));
  out.push_back(static_cast<char>(kTicksPerBeat & 0xFF));

  uint64_t endTick = tickOfFrame(end > first ? end - first : 0);
  writer_detail::TrackWriter tempo;
  tempo.meta(0, 0x03, "Pixitone");
  tempo.meta(
      0, 0x51,
      std::string{static_cast<char>(kMicrosecondsPerBeat >> 16), static_cast<char>((kMicrosecondsPerBeat >> 8) & 0xFF),
                  static_cast<char>(kMicrosecondsPerBeat & 0xFF)});
  tempo.meta(0, 0x58, std::string("\x04\x02\x18\x08", 4));  // 4/4
  tempo.end(endTick);
  tempo.appendTo(out);

  std::array<writer_detail::TrackWriter, kChannels> tracks;
  std::array<std::array<bool, 128>, kChannels> on{};  // notes sounding, to end them with the file
  for (int channel = 0; channel < kChannels; channel++)
    tracks[channel].meta(0, 0x03, writer_detail::kTrackNames[channel]);
  for (const MidiMessage& message : messages) {
    if (message.frame < first || message.channel() >= kChannels || message.size == 0) continue;
    uint64_t tick = std::min(tickOfFrame(message.frame - first), endTick);
    writer_detail::TrackWriter& track = tracks[message.channel()];
    uint8_t kind = message.bytes[0] & 0xF0;
    if (kind == 0x90 || kind == 0x80) on[message.channel()][message.bytes[1] & 0x7F] = kind == 0x90 && message.bytes[2];
    if (message.size == 3) {
      track.event(tick, {message.bytes[0], message.bytes[1], message.bytes[2]});
    } else if (message.size == 2) {
      track.event(tick, {message.bytes[0], message.bytes[1]});
    }
  }
  for (int channel = 0; channel < kChannels; channel++) {
    for (int note = 0; note < 128; note++) {
      if (on[channel][note])
        tracks[channel].event(endTick, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0});
    }
    tracks[channel].end(endTick);
    tracks[channel].appendTo(out);
  }
  return out;
}

}  // namespace pixitone::midi
