#pragma once

#include "instrument.h"

// The live tone for a stylus position: column px / 30 (0 to 7), the sharp
// table while R is held, and the octave from the band that py falls in (two
// bands, or four in octave-doubling mode). A negative px gives 0.
int selectTone(int px, int py, int sharpHeld, int octaveDoublingMode, const int natural[NOTE_COLUMNS],
               const int sharp[NOTE_COLUMNS]);
