/*
 * Reduces the notes of a MIDI file to a single voice and writes it as timed button and stylus
 * events. importMelody works in passes: it sorts note starts and ends by tick, picks the highest
 * held note at each tick, rounds the resulting changes to frames, and turns each step into the
 * input that plays it. appendDifference emits only what differs from the input before, so steps
 * must be handled in order.
 */
#include "midi_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "keys.h"
#include "machine.h"
#include "midi_notes.h"

namespace pixitone::midi {

namespace {

struct NoteEvent {
  uint64_t tick;
  bool on;
  int note;
};

// Where the voice changes: a note (or -1, silence) from a time on;
// `again` when the same note is struck anew.
struct Change {
  double seconds;
  int note;
  bool again;
};

std::string when(double seconds, uint32_t frame) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s (frame %u): ", seconds, frame);
  return text;
}

// Clamped while still a double, because converting a value too large for uint32_t is undefined.
// Time 0 falls on kImportLeadFrames, which leaves earlier frames free for Select.
uint32_t frameAt(double seconds) {
  double frame = kImportLeadFrames + std::nearbyint(seconds * host::Machine::kFramesPerSecond);
  return frame >= kLastEventFrame ? kLastEventFrame : static_cast<uint32_t>(frame);
}

// Where each MIDI note is played, moved into range: looked up for every
// step of a melody, so worked out once.
const std::array<NotePlace, 128>& notePlaces() {
  static const std::array<NotePlace, 128> places = [] {
    std::array<NotePlace, 128> table{};
    for (int note = 0; note < 128; note++) {
      // The octave shift is discarded here; importMelody calls noteInRange again for each note-on
      // to word its notice.
      int octaves = 0;
      table[note] = placeOfNote(noteInRange(note, octaves));
    }
    return table;
  }();
  return places;
}

// The input that plays a note (-1: none) given the buttons held before.
host::InputState inputFor(int note) {
  host::InputState input;
  if (note < 0) return input;
  const NotePlace& place = notePlaces()[note & 0x7F];
  input.touching = true;
  input.touchX = place.x;
  input.touchY = place.y;
  if (place.sharp) input.buttons = host::kButtonR;
  return input;
}

// Everything goes out at one frame, buttons before the stylus, so R is listed as down before a
// sharp is touched. Going from a sharp to a note without R gives Up, then Touch; equal inputs give
// nothing.
void appendDifference(std::vector<ScriptEvent>& events, uint32_t frame, const host::InputState& before,
                      const host::InputState& after) {
  ScriptEvent event;
  event.frame = frame;
  if (auto pressed = static_cast<uint16_t>(after.buttons & ~before.buttons)) {
    event.kind = ScriptEvent::Kind::Down;
    event.buttons = pressed;
    events.push_back(event);
  }
  if (auto released = static_cast<uint16_t>(before.buttons & ~after.buttons)) {
    event.kind = ScriptEvent::Kind::Up;
    event.buttons = released;
    events.push_back(event);
  }
  if (after.touching && (!before.touching || after.touchX != before.touchX || after.touchY != before.touchY)) {
    event.kind = ScriptEvent::Kind::Touch;
    event.buttons = 0;
    event.x = after.touchX;
    event.y = after.touchY;
    events.push_back(event);
  } else if (!after.touching && before.touching) {
    event.kind = ScriptEvent::Kind::Lift;
    event.buttons = 0;
    events.push_back(event);
  }
}

}  // namespace

ImportedMelody importMelody(const MidiFile& file, std::optional<int> track, const ImportProgress& progress) {
  int tracks = static_cast<int>(file.tracks.size());
  if (track && (*track < 0 || *track >= tracks)) {
    throw MidiFileError("--track " + std::to_string(*track) + ": the file has " + std::to_string(tracks) +
                        (tracks == 1 ? " track (0)" : " tracks (0 to " + std::to_string(tracks - 1) + ")"));
  }
  std::vector<NoteEvent> notes;
  for (int index = 0; index < tracks; index++) {
    if (track && index != *track) continue;
    for (const FileEvent& event : file.tracks[index]) {
      uint8_t kind = event.status & 0xF0;
      // A note-on with velocity 0 counts as an end, as the MIDI standard has it.
      if (kind == 0x90 || kind == 0x80) notes.push_back({event.tick, kind == 0x90 && event.data2 > 0, event.data1});
    }
  }
  if (notes.empty()) {
    throw MidiFileError(track ? "track " + std::to_string(*track) + " has no notes" : "the file has no notes");
  }
  // In time order, and at one time the ends before the starts, so that a
  // note struck again as it ends is held.
  std::stable_sort(notes.begin(), notes.end(), [](const NoteEvent& a, const NoteEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : (!a.on && b.on);
  });

  // Progress in note-ons: the pass over the notes below is most of the work.
  uint64_t noteOns = 0, noteOnsDone = 0, reportedAt = 0;
  for (const NoteEvent& event : notes) noteOns += event.on ? 1 : 0;
  constexpr uint64_t kReportEvery = 4096;

  TempoMap tempo(file);
  ImportedMelody melody;
  // Counts rather than flags, because tracks and channels are merged: a note started twice needs
  // two ends. sounded and struck describe the current hold, from its first start to its last end.
  std::array<int, 128> held{};
  std::array<bool, 128> sounded{};
  std::array<double, 128> struck{};
  std::vector<Change> changes;
  int current = -1;
  for (std::size_t first = 0; first < notes.size();) {
    std::size_t last = first;
    uint64_t tick = notes[first].tick;
    double seconds = tempo.seconds(tick);
    std::array<bool, 128> struckNow{};
    // All events of a tick are applied before the voice is chosen, so a chord of 60 and 64 makes
    // one change, to 64.
    for (; last < notes.size() && notes[last].tick == tick; last++) {
      const NoteEvent& event = notes[last];
      if (event.on) {
        noteOnsDone++;
        if (held[event.note]++ == 0) sounded[event.note] = false, struck[event.note] = seconds;
        struckNow[event.note] = true;
        int octaves = 0;
        int played = noteInRange(event.note, octaves);
        if (octaves != 0) {
          int count = std::abs(octaves);
          melody.notices.push_back(when(seconds, frameAt(seconds)) + noteName(event.note) + " moved " +
                                   (octaves > 0 ? "up " : "down ") + std::to_string(count) +
                                   (count == 1 ? " octave" : " octaves") + " to " + noteName(played));
        }
      } else if (held[event.note] > 0 && --held[event.note] == 0 && !sounded[event.note]) {
        // Known only at the note's last end: until then the higher note might have stopped and let
        // this one sound.
        melody.notices.push_back(when(struck[event.note], frameAt(struck[event.note])) + noteName(event.note) +
                                 " not played: a higher note was held");
      }
    }
    int top = -1;
    for (int note = 127; note >= 0 && top < 0; note--) {
      if (held[note]) top = note;
    }
    if (top >= 0) sounded[top] = true;
    bool again = top >= 0 && struckNow[top];
    // With 60 sounding, starting 64 records 64, and ending it records a return to 60 with `again`
    // false, since 60 was not struck at that tick. A lower note struck under a held one records
    // nothing.
    if (top != current || again) changes.push_back({seconds, top, again && top == current});
    current = top;
    first = last;
    if (progress && noteOnsDone - reportedAt >= kReportEvery) {
      reportedAt = noteOnsDone;
      progress(noteOnsDone, noteOns);
    }
  }

  // Frames: of several changes in one frame the last plays; a note that
  // would not last a frame is said to be left out.
  struct Step {
    uint32_t frame;
    int note;
    bool again;
    double seconds;
  };
  std::vector<Step> steps;
  for (const Change& change : changes) {
    uint32_t frame = frameAt(change.seconds);
    // frameAt clamps late times to kLastEventFrame, so they all end up here. A silence is dropped
    // without a notice; the release after the last loop ends what is still held.
    if (frame + 1 >= kLastEventFrame) {
      // No room for a note and its end.
      if (change.note >= 0) {
        melody.notices.push_back(when(change.seconds, frame) + noteName(change.note) +
                                 " not played: past the last frame a script can have");
      }
      continue;
    }
    if (!steps.empty() && steps.back().frame == frame) {
      const Step& replaced = steps.back();
      if (replaced.note >= 0 && replaced.note != change.note) {
        melody.notices.push_back(when(replaced.seconds, frame) + noteName(replaced.note) +
                                 " not played: shorter than a frame");
      }
      // Taken before the step is overwritten, so that a restrike in either change is kept.
      bool again = steps.back().again || change.again;
      steps.back() = {frame, change.note, again, change.seconds};
      continue;
    }
    steps.push_back({frame, change.note, change.again, change.seconds});
  }

  bool fourBands = false;
  // Asked of the steps, not of the file's notes, so a note already dropped cannot cause the press.
  for (const Step& step : steps) {
    if (step.note >= 0 && notePlaces()[step.note & 0x7F].fourBands) fourBands = true;
  }
  if (fourBands) {
    ScriptEvent select;
    select.frame = kImportSelectFrame;
    select.kind = ScriptEvent::Kind::Down;
    select.buttons = host::kButtonSelect;
    melody.events.push_back(select);
    // Released at frame 2, ahead of the first note at frame 10 or later, which keeps the events in
    // frame order.
    select.frame++;
    select.kind = ScriptEvent::Kind::Up;
    melody.events.push_back(select);
    melody.notices.push_back("notes above " + noteName(kHighestTwoBandNote) +
                             " need four octave bands: Select is pressed at frame " +
                             std::to_string(kImportSelectFrame));
  }

  // input is what the events so far leave pressed, and playing the note it stands for, or -1; they
  // have to change together.
  host::InputState input;
  int playing = -1;
  for (std::size_t index = 0; index < steps.size(); index++) {
    const Step& step = steps[index];
    if (step.note >= 0 && step.note == playing && step.again) {
      // Struck again: the stylus is lifted for a frame.
      uint32_t next = index + 1 < steps.size() ? steps[index + 1].frame : UINT32_MAX;
      // Touching the same place again would give no event, so a restrike lifts first: one at frame
      // 40 lifts at 40 and touches at 41.
      appendDifference(melody.events, step.frame, input, {});
      input = {};
      // If the next step is due by then, the stylus stays lifted, and clearing playing makes that
      // step count as a new note even at the same pitch.
      if (step.frame + 1 >= next || step.frame + 1 > kLastEventFrame) {
        playing = -1;
        continue;
      }
      host::InputState after = inputFor(step.note);
      appendDifference(melody.events, step.frame + 1, input, after);
      input = after;
      melody.notes++;
      continue;
    }
    host::InputState after = inputFor(step.note);
    appendDifference(melody.events, step.frame, input, after);
    if (step.note >= 0 && step.note != playing) melody.notes++;
    input = after;
    playing = step.note;
  }
  // What the last step left down is released one frame after the last event, so the script does
  // not end with a note held.
  if (input.touching || input.buttons) {
    uint32_t last = melody.events.empty() ? 0 : melody.events.back().frame;
    appendDifference(melody.events, std::min(last + 1, kLastEventFrame), input, {});
  }
  melody.frames = melody.events.empty() ? 0 : melody.events.back().frame + 1;
  // Needed for the promised last call: the loop above reports only after each further kReportEvery
  // note-ons, so a short file gets no other report.
  if (progress) progress(noteOns, noteOns);
  return melody;
}

std::string melodyScriptText(const ImportedMelody& melody, const std::string& source) {
  std::string text = "# pixitone import-midi " + printablePath(source) + ": " + std::to_string(melody.notes) +
                     (melody.notes == 1 ? " note" : " notes") +
                     ", one at a time (the highest held), times in frames from power-on\n";
  for (const ScriptEvent& event : melody.events) text += formatEvent(event) + "\n";
  return text;
}

}  // namespace pixitone::midi
