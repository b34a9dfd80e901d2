/*
 * Follows the instrument's state from outside, one call per frame. Each frame first takes in the
 * command pairs, then decides what the keys did, and last derives what each track shows from both.
 * The state must be reset before the first frame, and no frame may be left out or repeated,
 * because the key time-out counts calls. The other functions only turn the state into numbers and
 * text.
 */
#include "instrument_state.h"

#include <cmath>
#include <cstdio>

#include "buttons.h"
#include "commands.h"
#include "instrument.h"

namespace {

constexpr uint16_t kSelect = KEY_SELECT, kUp = KEY_UP, kDown = KEY_DOWN, kR = KEY_R, kL = KEY_L, kY = KEY_Y;
constexpr int32_t kKeyTimeout = KEY_TIMEOUT_FRAMES;
constexpr uint16_t kTrackButtons[PIXITONE_TRACKS] = {KEY_A, KEY_B, KEY_X};
// Shares its index with kTrackButtons and the state's track array, so all three must keep the
// order A, B, X.
constexpr uint32_t kTrackCodes[PIXITONE_TRACKS] = {CMD_TRACK_A_TONE, CMD_TRACK_B_TONE, CMD_TRACK_X_TONE};

// The first of A, B and X held, the recorder's order; -1 for none.
int firstTrackHeld(uint16_t buttons) {
  // With A and X both held, A wins.
  for (int track = 0; track < PIXITONE_TRACKS; track++) {
    if (buttons & kTrackButtons[track]) return track;
  }
  return -1;
}

// The recorder's keys of a frame whose keys are handled and in which no
// control key acted.
void recorderKeys(PixitoneInstrumentState& state, uint16_t buttons) {
  bool yHeld = buttons & kY;
  if (!state.recorderOn && yHeld) {
    int track = firstTrackHeld(buttons);
    if (track >= 0) {
      state.recorderOn = 1;
      // The touch test has already run in this frame, so a stylus that is down while recording
      // starts shows as waiting now and as recording from the next frame.
      state.touchedSinceStart = 0;
      state.recordTrack = track;
      // Until this runs out this function isn't called, so letting go of Y takes effect only
      // afterwards.
      state.keyTimeout = kKeyTimeout;
    }
  }
  // Also runs in the frame that starts the recorder, where it picks the same track again. With Y
  // held but no track button, the last track stays.
  if (state.recorderOn) {
    if (!yHeld) {
      state.recorderOn = 0;
      state.touchedSinceStart = 0;
      state.recordTrack = -1;
    } else if (int track = firstTrackHeld(buttons); track >= 0) {
      state.recordTrack = track;  // chosen anew in every frame
    }
  }
}

}  // namespace

extern "C" {

void pixitone_state_reset(PixitoneInstrumentState* state) {
  *state = PixitoneInstrumentState{};
  state->dutyCode = WAVE_DUTY_START;
  // Zero would mean track A.
  state->recordTrack = -1;
}

void pixitone_state_frame(PixitoneInstrumentState* state, uint16_t buttons, const uint32_t* pairs, size_t pairCount) {
  bool controlCommand = false;
  bool trackPair[PIXITONE_TRACKS] = {};
  for (size_t i = 0; i < pairCount; i++) {
    uint32_t code = pairs[2 * i];
    auto content = static_cast<int32_t>(pairs[2 * i + 1]);
    switch (code) {
      case CMD_TOUCH_TONE:
        state->liveHz = content;
        break;
      case CMD_DRONE_TOGGLE:
        state->drone = !state->drone, controlCommand = true;
        break;
      case CMD_DUTY_UP:
        state->dutyCode++, controlCommand = true;
        break;
      case CMD_DUTY_DOWN:
        state->dutyCode--, controlCommand = true;
        break;
      default:
        for (int track = 0; track < PIXITONE_TRACKS; track++) {
          if (code == kTrackCodes[track]) trackPair[track] = true;
        }
    }
  }
  state->sharp = (buttons & kR) != 0;
  // The first touch of a recording counts whatever the key time-out.
  if (state->recorderOn && state->liveHz != 0) state->touchedSinceStart = 1;

  // Whether the players ran this frame: not in a frame whose pass ended at
  // an accepted control key.
  bool playersRan = true;
  // A control command proves the machine accepted a key, so it overrides the time-out followed
  // here and restarts it. Just one branch runs per frame: while the time-out counts down, neither
  // Select nor the recorder's keys are looked at.
  if (controlCommand) {
    state->keyTimeout = kKeyTimeout;
    playersRan = false;
  } else if (state->keyTimeout > 0) {
    // A time-out of 3 would ignore the keys for three frames and read them again in the fourth.
    state->keyTimeout--;
  } else if ((buttons & kSelect) && !(buttons & (kUp | kDown | kL))) {
    // Only a reset goes back to two bands.
    state->fourBands = 1;
    state->keyTimeout = kKeyTimeout;
    playersRan = false;
  } else {
    recorderKeys(*state, buttons);
  }

  for (int track = 0; track < PIXITONE_TRACKS; track++) {
    // If the players did not run, a missing pair says nothing, so a playing track stays playing.
    bool playing = state->track[track] == PIXITONE_TRACK_PLAYING;
    if (trackPair[track]) {
      playing = true;
    } else if (playersRan) {
      playing = false;  // a player that runs sends a pair in every step
    }
    int shown = playing ? PIXITONE_TRACK_PLAYING : PIXITONE_TRACK_IDLE;
    // The recorder's track shows its recording state even if a pair arrived for it.
    if (state->recorderOn && state->recordTrack == track) {
      shown = state->touchedSinceStart ? PIXITONE_TRACK_RECORDING : PIXITONE_TRACK_WAITING;
    }
    state->track[track] = shown;
  }
  state->frames++;
}

// The conversion to unsigned makes codes below zero wrap: 3 gives 4, and -1 gives 8.
int pixitone_state_duty_eighths(const PixitoneInstrumentState* state) {
  // The channel takes the counter's low three bits.
  return static_cast<int>(static_cast<uint32_t>(state->dutyCode) & 7u) + 1;
}

char* pixitone_note_name(int32_t hz, char* out, size_t size) {
  static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // No room even for the terminator.
  if (size == 0) return out;
  // The logarithm below needs a frequency above zero.
  if (hz <= 0) {
    std::snprintf(out, size, "-");
    return out;
  }
  // 293 Hz gives 61.96, rounded to 62: index 2 is D, and (62 - 2) / 12 - 1 is octave 4, so "D4".
  long midi = std::lround(69 + 12 * std::log2(static_cast<double>(hz) / 440.0));
  // % keeps the sign, so low notes need the second step: 7 Hz gives -3, index 9, "A-2".
  long index = ((midi % 12) + 12) % 12;
  long octave = (midi - index) / 12 - 1;
  std::snprintf(out, size, "%s%ld", kNames[index], octave);
  return out;
}

const char* pixitone_track_state_name(int trackState) {
  switch (trackState) {
    case PIXITONE_TRACK_WAITING:
      return "waiting";
    case PIXITONE_TRACK_RECORDING:
      return "recording";
    case PIXITONE_TRACK_PLAYING:
      return "playing";
    default:
      return "idle";
  }
}

char* pixitone_state_describe(const PixitoneInstrumentState* state, char* out, size_t size) {
  char note[8];
  pixitone_note_name(state->liveHz, note, sizeof note);
  // Text that doesn't fit in `size` is cut short, still terminated.
  std::snprintf(out, size, "note=%s hz=%d bands=%d sharp=%d drone=%d duty=%d/8 A=%s B=%s X=%s", note,
                static_cast<int>(state->liveHz), state->fourBands ? 4 : 2, state->sharp, state->drone,
                pixitone_state_duty_eighths(state), pixitone_track_state_name(state->track[0]),
                pixitone_track_state_name(state->track[1]), pixitone_track_state_name(state->track[2]));
  return out;
}

}  // extern "C"
