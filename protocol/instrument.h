// The instrument's rules that both programs, the host's observer of the
// instrument and the front ends depend on: the key time-out, the tracks,
// the sound processor's duty code and drone, the note columns and bands.
#pragma once

// After an accepted control key or a recording start, this many frames
// handle no key.
#define KEY_TIMEOUT_FRAMES 30

// Each track holds one slot per four frames. Recording writes slots 0 to
// 199; slot 200 is never written and stays silent; a playback takes 800
// steps, one per frame.
#define TRACK_COUNT 3
#define TRACK_SLOTS 201
#define TRACK_RECORD_SLOTS 200
#define TRACK_FRAMES_PER_SLOT 4
#define TRACK_PLAY_STEPS 800

// The live tone's duty code at power-on, and the duty code of the tracks
// and the drone.
#define WAVE_DUTY_START 3
#define TRACK_DUTY 3
// The drone's frequency in Hz.
#define DRONE_FREQUENCY 130

// Eight note columns of NOTE_COLUMN_WIDTH pixels across the touch screen;
// the last column reaches the right edge.
#define NOTE_COLUMNS 8
#define NOTE_COLUMN_WIDTH 30
// Column by column in Hz: the natural notes, and one semitone higher (R held).
#define NOTE_NATURAL_HZ \
  { 261, 293, 330, 349, 392, 440, 493, 523 }
#define NOTE_SHARP_HZ \
  { 277, 311, 349, 370, 415, 466, 523, 554 }
// Octave bands by touch row. Two bands: rows up to BAND2_LOW_LAST sound an
// octave lower. Four bands: up to BAND4_LOW_LAST an octave lower, from
// BAND4_UP_FIRST an octave higher, from BAND4_UP2_FIRST two octaves higher.
#define BAND2_LOW_LAST 99
#define BAND4_LOW_LAST 49
#define BAND4_UP_FIRST 101
#define BAND4_UP2_FIRST 151
