#include "tone_selection.h"

int selectTone(int px, int py, int sharpHeld, int octaveDoublingMode, const int natural[NOTE_COLUMNS],
               const int sharp[NOTE_COLUMNS]) {
  int areaPlay = px / NOTE_COLUMN_WIDTH;
  if (areaPlay > NOTE_COLUMNS - 1) {
    areaPlay = NOTE_COLUMNS - 1;
  }
  if (areaPlay < 0) {
    return 0;
  }
  int tone = sharpHeld ? sharp[areaPlay] : natural[areaPlay];
  if (octaveDoublingMode == 0) {
    if (py <= BAND2_LOW_LAST) {
      tone = tone / 2;
    }
    return tone;
  }
  if (py <= BAND4_LOW_LAST) {
    tone = tone / 2;
  } else if (py >= BAND4_UP2_FIRST) {
    tone = tone * 4;
  } else if (py >= BAND4_UP_FIRST) {
    tone = tone * 2;
  }
  return tone;
}
