/*
 * Follows the sound command pairs frame by frame and appends the matching MIDI messages to the
 * caller's vector. setup() prepares the channels, frame() decides which channel each pair reaches,
 * and play() turns a frequency into note-off, bend and note-on. voices_ remembers what each
 * channel sounds, so repeated commands add nothing, and sounding() and silence() can restate or
 * end it. Pairs must arrive in their original order, because the drone and duty state carry over
 * from one to the next.
 */
#include "midi_translation.h"

#include "commands.h"
#include "midi_notes.h"

namespace pixitone::midi {

namespace {

constexpr int32_t kDroneHz = 130;
constexpr int32_t kTrackDuty = 3;

MidiMessage message(uint32_t frame, uint8_t status, uint8_t first, uint8_t second) {
  MidiMessage result;
  result.frame = frame;
  result.size = 3;
  result.bytes = {status, first, second};
  return result;
}

void controller(uint32_t frame, uint8_t channel, uint8_t number, uint8_t value, std::vector<MidiMessage>& out) {
  out.push_back(message(frame, static_cast<uint8_t>(0xB0 | channel), number, value));
}

void noteOn(uint32_t frame, uint8_t channel, const Pitch& pitch, std::vector<MidiMessage>& out) {
  // The bend first: the note starts at its pitch.
  out.push_back(message(frame, static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(pitch.bend & 0x7F),
                        static_cast<uint8_t>(pitch.bend >> 7)));
  out.push_back(message(frame, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(pitch.note), kVelocity));
}

}  // namespace

// The unsigned cast lets a counter stepped below zero wrap: -1 becomes 7, eight eighths, 127. Code
// 3 is four eighths: (4 * 127 + 4) / 8 = 64.
uint8_t dutyValue(int32_t dutyCode) {
  int eighths = static_cast<int>(static_cast<uint32_t>(dutyCode) & 7u) + 1;
  return static_cast<uint8_t>((eighths * 127 + 4) / 8);
}

void Translation::setup(uint32_t frame, std::vector<MidiMessage>& out) {
  for (uint8_t channel = 0; channel < kChannels; channel++) {
    // RPN 0 (pitch bend sensitivity): kBendSemitones and 0 cents, then the
    // null RPN so that a stray data entry changes nothing.
    controller(frame, channel, 101, 0, out);
    controller(frame, channel, 100, 0, out);
    controller(frame, channel, 6, kBendSemitones, out);
    controller(frame, channel, 38, 0, out);
    controller(frame, channel, 101, 127, out);
    controller(frame, channel, 100, 127, out);
    // The same code that waveDuty_ and sentDuty_ start from, so the first touch tone sends no
    // controller unless the duty was stepped.
    controller(frame, channel, kDutyController, dutyValue(kTrackDuty), out);
  }
}

// Any change of frequency restarts the note, even on the same note number: 440 to 441 Hz ends note
// 69 and starts it again with bend 8353 instead of 8192.
void Translation::play(uint32_t frame, Channel channel, int32_t hz, std::vector<MidiMessage>& out) {
  Voice& voice = voices_[channel];
  if (hz <= 0) hz = 0;
  if (hz == voice.hz) return;
  if (voice.note >= 0) {
    out.push_back(message(frame, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(voice.note), 0));
    voice.note = -1;
  }
  // Kept even when the frequency has no MIDI note; note then stays -1, so no note-off follows
  // later.
  voice.hz = hz;
  if (auto pitch = pitchOfHertz(hz)) {
    noteOn(frame, channel, *pitch, out);
    voice.note = pitch->note;
  }
}

void Translation::frame(uint32_t frame, std::span<const FifoPair> pairs, std::vector<MidiMessage>& out) {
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
        // Ended here because the code after the switch only starts the drone. Track A then stays
        // silent until its next tone command.
        if (drone_) play(frame, kDroneChannel, 0, out);
        drone_ = !drone_;
        break;
      case CMD_TOUCH_TONE:
        // The live channel takes a new duty with its next tone command.
        if (dutyValue(waveDuty_) != dutyValue(sentDuty_)) {
          controller(frame, kLiveChannel, kDutyController, dutyValue(waveDuty_), out);
        }
        // Codes eight apart give the same value, so stepping from 3 to 11 sends no controller.
        sentDuty_ = waveDuty_;
        play(frame, kLiveChannel, content, out);
        break;
      default:
        break;
    }
    // Track A's sound channel carries the drone while it is on, and every
    // pair but the duty steps asserts it again.
    if (drone_) {
      // A track A tone that arrives while the drone is on is dropped, not saved for later. Once
      // both channels are in this state, the two calls add no messages.
      play(frame, kTrackAChannel, 0, out);
      play(frame, kDroneChannel, kDroneHz, out);
    } else if (pair.code == CMD_TRACK_A_TONE) {
      play(frame, kTrackAChannel, content, out);
    }
    if (pair.code == CMD_TRACK_B_TONE) play(frame, kTrackBChannel, content, out);
    if (pair.code == CMD_TRACK_X_TONE) play(frame, kTrackXChannel, content, out);
  }
}

void Translation::sounding(uint32_t frame, std::vector<MidiMessage>& out) const {
  // The duty last sent, not waveDuty_: steps since the last touch tone have not reached the
  // channel yet.
  controller(frame, kLiveChannel, kDutyController, dutyValue(sentDuty_), out);
  for (uint8_t channel = 0; channel < kChannels; channel++) {
    if (voices_[channel].note < 0) continue;
    if (auto pitch = pitchOfHertz(voices_[channel].hz)) noteOn(frame, channel, *pitch, out);
  }
}

// Goes through play(), so voices_ is cleared and a second call adds nothing. drone_ is left as it
// is: if on, the next pair other than a duty step starts the drone again.
void Translation::silence(uint32_t frame, std::vector<MidiMessage>& out) {
  for (uint8_t channel = 0; channel < kChannels; channel++) play(frame, static_cast<Channel>(channel), 0, out);
}

}  // namespace pixitone::midi
