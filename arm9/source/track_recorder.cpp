#include "track_recorder.h"

#include "command_sender.h"
#include "pixitone_platform.h"

void captureFirstTouch(int recordingFlag, int* touchedSinceRecording, int* recordingStartTime, int32_t frameNow) {
  if (recordingFlag == 1 && *touchedSinceRecording == 0) {
    *recordingStartTime = frameNow;
    *touchedSinceRecording = 1;
  }
}

static void clearTrack(int noteMemory[TRACK_SLOTS]) {
  for (int slot = 0; slot < TRACK_RECORD_SLOTS; slot++) {
    noteMemory[slot] = 0;
  }
}

void startRecording(uint16_t keys, int* recordingFlag, int* touchedSinceRecording, int* keyPressTimeout,
                    int noteMemoryA[TRACK_SLOTS], int noteMemoryB[TRACK_SLOTS], int noteMemoryX[TRACK_SLOTS],
                    int* playbackFlagA, int* playbackFlagB, int* playbackFlagX) {
  if (*recordingFlag != 0 || (keys & KEY_Y) == 0) {
    return;
  }
  int* noteMemory;
  int* playbackFlag;
  if (keys & KEY_A) {
    noteMemory = noteMemoryA;
    playbackFlag = playbackFlagA;
  } else if (keys & KEY_B) {
    noteMemory = noteMemoryB;
    playbackFlag = playbackFlagB;
  } else if (keys & KEY_X) {
    noteMemory = noteMemoryX;
    playbackFlag = playbackFlagX;
  } else {
    return;
  }
  iprintf("CLEARING MEMORY\n");
  clearTrack(noteMemory);
  *keyPressTimeout = KEY_TIMEOUT_FRAMES;
  *recordingFlag = 1;
  *playbackFlag = 0;  // a playing track stops where it is, without a closing pair
  *touchedSinceRecording = 0;
}

void startPlayback(uint16_t keys, int* playbackFlagA, int* positionInA, int* playbackFlagB, int* positionInB,
                   int* playbackFlagX, int* positionInX) {
  if (keys & KEY_Y) {
    return;
  }
  if (keys & KEY_A) {
    *playbackFlagA = 1;
    *positionInA = 0;
  }
  if (keys & KEY_B) {
    *playbackFlagB = 1;
    *positionInB = 0;
  }
  if (keys & KEY_X) {
    *playbackFlagX = 1;
    *positionInX = 0;
  }
}

void stepRecording(uint16_t keys, int toneToPlay, int32_t frameNow, int* recordingFlag, int* touchedSinceRecording,
                   int recordingStartTime, int noteMemoryA[TRACK_SLOTS], int noteMemoryB[TRACK_SLOTS],
                   int noteMemoryX[TRACK_SLOTS]) {
  if (*recordingFlag != 1) {
    return;
  }
  if ((keys & KEY_Y) == 0) {
    iprintf("Stopped Recording\n");
    *recordingFlag = 0;
    *touchedSinceRecording = 0;
    return;
  }
  int* noteMemory;
  char track;
  if (keys & KEY_A) {
    noteMemory = noteMemoryA;
    track = 'A';
  } else if (keys & KEY_B) {
    noteMemory = noteMemoryB;
    track = 'B';
  } else if (keys & KEY_X) {
    noteMemory = noteMemoryX;
    track = 'X';
  } else {
    return;
  }
  if (*touchedSinceRecording != 1) {
    // B's message leaves the cursor on its row: the next line continues it.
    iprintf(track == 'B' ? "WAITING FOR TOUCH." : "WAITING FOR TOUCH.\n");
    return;
  }
  // The difference is taken modulo 2^32, so it stays right when the frame
  // counter wraps during a recording.
  uint32_t elapsed = (uint32_t)frameNow - (uint32_t)recordingStartTime;
  uint32_t storeAt = elapsed / TRACK_FRAMES_PER_SLOT;
  if (storeAt > TRACK_RECORD_SLOTS - 1) {
    iprintf("Memory full.\n");
    return;
  }
  if (toneToPlay != 0) {
    noteMemory[storeAt] = toneToPlay;
  }
  if (track == 'A') {
    iprintf("(A) <-- %d%%\n", (int)(storeAt / 2));
  } else if (track == 'B') {
    iprintf("(B) <-- %d%%\n", (int)(storeAt / 2));
  } else {
    iprintf("(X) <-- %d%%\n", (int)(storeAt / 2));
  }
}

void stepPlayer(char track, uint32_t command, const int noteMemory[TRACK_SLOTS], int* playbackFlag, int* position) {
  if (*playbackFlag != 1) {
    return;
  }
  if (*position > TRACK_PLAY_STEPS - 1) {
    *position = 0;
    *playbackFlag = 0;
    return;
  }
  *position = *position + 1;
  int playFrom = *position / TRACK_FRAMES_PER_SLOT;
  if (track == 'A') {
    iprintf("(A) --> %d%%\n", playFrom / 2);
  } else if (track == 'B') {
    iprintf("(B) --> %d%%\n", playFrom / 2);
  } else {
    iprintf("(X) --> %d%%\n", playFrom / 2);
  }
  int recordedToneToPlay = noteMemory[playFrom];
  sendCommand(command, (uint32_t)recordedToneToPlay);
}
