// The player's MIDI ports through RtMidi: an output that sends what the
// programs play, an input that a keyboard plays the instrument through.
// The system's MIDI API is picked explicitly: ALSA, else JACK, or the one
// PIXITONE_MIDI_API names ("alsa" or "jack"). Without a port name each
// opens a virtual port named Pixitone that other programs connect to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace pixitone {

class MidiOutput {
 public:
  // Empty name: a virtual port. Else the first output port whose name
  // contains it. Nothing and a reason in `error` when none opens.
  static std::unique_ptr<MidiOutput> open(const std::string& name, std::string& error);
  virtual ~MidiOutput() = default;
  virtual void send(std::span<const uint8_t> bytes) = 0;
  // "JACK virtual port Pixitone", "ALSA port NAME".
  virtual std::string description() const = 0;
};

class MidiInput {
 public:
  // Called on RtMidi's own thread with each message (no system exclusive,
  // timing or active sensing).
  using Receiver = std::function<void(std::span<const uint8_t>)>;
  static std::unique_ptr<MidiInput> open(const std::string& name, Receiver receiver, std::string& error);
  virtual ~MidiInput() = default;
  virtual std::string description() const = 0;
};

}  // namespace pixitone
