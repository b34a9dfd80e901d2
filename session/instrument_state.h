/* What the instrument is doing, as seen from outside the two programs: the
 * command pairs the sound processor receives each frame, and the buttons
 * the machine was given in that frame. No window, no files: the desktop
 * player and the browser build both draw their state display from it.
 *
 * The live tone, the duty code, the drone and the playing tracks come
 * straight from the pairs. Four-band mode and which track records send
 * nothing, so they follow the frame loop's key handling (the key time-out, the control keys' order, the recorder's
 * keys), kept in step with the pairs: a duty or drone command marks a frame whose keys were accepted. Buttons reach the
 * main processor's pass in the frame they are set, so frame F's buttons and frame F's pairs belong together.
 *
 * A C interface, so that a build for the browser can call it as it is. */
#ifndef PIXITONE_INSTRUMENT_STATE_H
#define PIXITONE_INSTRUMENT_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "instrument.h"

#ifdef __cplusplus
extern "C" {
#endif

enum PixitoneTrackState {
  PIXITONE_TRACK_IDLE = 0,
  PIXITONE_TRACK_WAITING = 1, /* cleared for recording, no touch yet */
  PIXITONE_TRACK_RECORDING = 2,
  PIXITONE_TRACK_PLAYING = 3
};

enum { PIXITONE_TRACKS = TRACK_COUNT }; /* A, B, X */

typedef struct PixitoneInstrumentState {
  /* What the display shows. */
  int32_t liveHz;             /* the live tone, 0 while silent */
  int fourBands;              /* 0: two octave bands, 1: four */
  int sharp;                  /* R held */
  int drone;                  /* 0 or 1 */
  int32_t dutyCode;           /* the live tone's duty counter, unbounded */
  int track[PIXITONE_TRACKS]; /* PixitoneTrackState of A, B, X */
  /* The key handling followed from outside. */
  int32_t keyTimeout;
  int recorderOn;
  int touchedSinceStart;
  int recordTrack; /* 0..2, or -1 */
  uint32_t frames; /* frames seen since the reset */
} PixitoneInstrumentState;

/* Power-on state. */
void pixitone_state_reset(PixitoneInstrumentState* state);
/* One frame: the held-button word the machine had (the DS bit layout: A
 * 0x0001 ... Y 0x0800) and the frame's pairs as code, content, code,
 * content ... (pairCount pairs). The stylus counts as down in a frame whose
 * live tone is not silence: the touch relay delays it by a frame or more,
 * and the live tone is what shows the main processor saw it. */
void pixitone_state_frame(PixitoneInstrumentState* state, uint16_t buttons, const uint32_t* pairs, size_t pairCount);
/* The live tone's duty as a fraction: numerator over 8 (1..8). */
int pixitone_state_duty_eighths(const PixitoneInstrumentState* state);
/* The nearest equal-tempered note of a frequency, "D4", "C#5"; "-" for 0.
 * Writes at most size bytes including the terminator; returns out. */
char* pixitone_note_name(int32_t hz, char* out, size_t size);
/* "idle", "waiting", "recording", "playing". */
const char* pixitone_track_state_name(int trackState);
/* One line of the whole state, for logs and tests:
 * "note=D4 hz=293 bands=2 sharp=0 drone=0 duty=4/8 A=idle B=idle X=playing" */
char* pixitone_state_describe(const PixitoneInstrumentState* state, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
