// The three tracks A, B and X: a recorder that stores the live tone in one
// slot per four frames (200 slots), and a player per track that sends one
// slot value per frame on the track's own command.
#pragma once

#include <stdint.h>

#include "instrument.h"

// Stylus down in this frame: the first touch of an armed recording starts it.
void captureFirstTouch(int recordingFlag, int* touchedSinceRecording, int* recordingStartTime, int32_t frameNow);

// Y with A, B or X (the first held, in that order) clears that track and arms
// a recording.
void startRecording(uint16_t keys, int* recordingFlag, int* touchedSinceRecording, int* keyPressTimeout,
                    int noteMemoryA[TRACK_SLOTS], int noteMemoryB[TRACK_SLOTS], int noteMemoryX[TRACK_SLOTS],
                    int* playbackFlagA, int* playbackFlagB, int* playbackFlagX);

// A, B or X without Y restarts that track's player from its first step.
void startPlayback(uint16_t keys, int* playbackFlagA, int* positionInA, int* playbackFlagB, int* positionInB,
                   int* playbackFlagX, int* positionInX);

// While recording: Y released stops; Y with a track button stores the live
// tone into the slot that the time since the first touch falls in.
void stepRecording(uint16_t keys, int toneToPlay, int32_t frameNow, int* recordingFlag, int* touchedSinceRecording,
                   int recordingStartTime, int noteMemoryA[TRACK_SLOTS], int noteMemoryB[TRACK_SLOTS],
                   int noteMemoryX[TRACK_SLOTS]);

// One step of a playing track: print its progress and send its slot value.
void stepPlayer(char track, uint32_t command, const int noteMemory[TRACK_SLOTS], int* playbackFlag, int* position);
