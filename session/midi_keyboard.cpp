/*
 * Turns held MIDI notes and controllers into a stylus position and buttons. message() records what
 * is down and frameEnded() what the finished frame reported; both then call update(), which moves
 * the touch, R and Select as far towards the highest held note as they can go now. apply() lays
 * that state over other input, and both callers compare its result before and after to report a
 * change. A note that has to wait is taken up by a later frameEnded().
 */
#include "midi_keyboard.h"

#include "keys.h"
#include "midi_notes.h"

namespace pixitone::midi {

ControllerButtons defaultControllerButtons() {
  return {{64, host::kButtonY}, {80, host::kButtonA},  {81, host::kButtonB},   {82, host::kButtonX},
          {83, host::kButtonL}, {85, host::kButtonUp}, {86, host::kButtonDown}};
}

int Keyboard::heldNote() const {
  for (int note = 127; note >= 0; note--) {
    if (held_[note]) return note;
  }
  return -1;
}

uint16_t Keyboard::controllerButtons() const {
  uint16_t buttons = 0;
  for (const auto& [number, down] : controllerDown_) {
    if (!down) continue;
    if (auto found = controllers_.find(number); found != controllers_.end()) buttons |= found->second;
  }
  return buttons;
}

void Keyboard::update(bool silentFrame) {
  int note = heldNote();
  select_ = false;
  if (note < 0) {
    touching_ = false;
    // With no note held the touch lifts at once, but R stays down until a frame is silent.
    if (silentFrame) sharp_ = false;
    return;
  }
  int octaves = 0;
  NotePlace place = placeOfNote(noteInRange(note, octaves));
  if (place.fourBands && !fourBands_) {
    // Select first; the touch follows once the programs have taken it.
    select_ = true;
    touching_ = false;
    return;
  }
  // From C4 to C#4 the touch lifts while R stays up; the first silent frame then sets R and the
  // new touch in the same call.
  if (place.sharp != sharp_) {
    touching_ = false;
    if (!silentFrame) return;
    sharp_ = place.sharp;
  }
  touching_ = true;
  x_ = place.x;
  y_ = place.y;
}

bool Keyboard::message(std::span<const uint8_t> bytes) {
  // Data bytes without a status and system messages (0xF0 and up) are ignored.
  if (bytes.size() < 2 || bytes[0] < 0x80 || bytes[0] >= 0xF0) return false;
  host::InputState before = apply({});
  uint8_t kind = bytes[0] & 0xF0;
  int note = bytes[1] & 0x7F;
  int value = bytes.size() > 2 ? bytes[2] & 0x7F : 0;
  if (kind == 0x90 && value > 0) {
    // Counted, so a note started twice needs two note-offs; the count stops at 255 instead of
    // wrapping to 0. A note-on with velocity 0 goes to the release branch.
    if (held_[note] < 255) held_[note]++;
    // A note below the highest held one is not played, so it gives no notice. Note 100 gives "MIDI
    // E7 is out of range: played as E6 (down 1 octave)".
    if (note == heldNote()) {
      int octaves = 0;
      int played = noteInRange(note, octaves);
      if (octaves != 0) {
        int count = octaves < 0 ? -octaves : octaves;
        notices_.push_back("MIDI " + noteName(note) + " is out of range: played as " + noteName(played) + " (" +
                           (octaves > 0 ? "up " : "down ") + std::to_string(count) +
                           (count == 1 ? " octave)" : " octaves)"));
      }
      if (placeOfNote(played).fourBands && !fourBands_) {
        notices_.push_back("MIDI " + noteName(played) +
                           " needs four octave bands: Select pressed (it stays on until power-off, as on the DS)");
      }
    }
  } else if (kind == 0x80 || kind == 0x90) {
    if (held_[note] > 0) held_[note]--;
  } else if (kind == 0xB0) {
    // These two clear the notes only; buttons held by controllers stay down.
    if (note == 123 || note == 120) {
      held_.fill(0);  // all notes off, all sound off
    } else {
      controllerDown_[note] = value >= 64;
    }
  }
  // From silence a touch may take R with it.
  update(!touching_ && lastLiveHz_ == 0);
  return !(apply({}) == before);
}

bool Keyboard::frameEnded(bool fourBands, int32_t liveHz) {
  host::InputState before = apply({});
  // Stored before update(), which reads it to see whether a waiting note can be touched yet.
  fourBands_ = fourBands;
  lastLiveHz_ = liveHz;
  update(liveHz == 0);
  return !(apply({}) == before);
}

host::InputState Keyboard::apply(host::InputState input) const {
  input.buttons |= controllerButtons();
  if (sharp_) input.buttons |= host::kButtonR;
  if (select_) input.buttons |= host::kButtonSelect;
  // While a note is held (or waits) the keyboard has the stylus.
  if (heldNote() < 0) return input;
  // Copied even while touching_ is false, so a waiting note also lifts the front end's own stylus.
  input.touching = touching_;
  input.touchX = x_;
  input.touchY = y_;
  return input;
}

std::vector<std::string> Keyboard::takeNotices() {
  std::vector<std::string> notices;
  notices.swap(notices_);
  return notices;
}

// R can stay held after this, until a frame ends silent.
void Keyboard::releaseAll() {
  held_.fill(0);
  controllerDown_.clear();
  update(false);
}

}  // namespace pixitone::midi
