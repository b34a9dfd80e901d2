// Buttons, stylus and lid as one held-button word.
#pragma once

#include <stdint.h>

#include "buttons.h"  // KEY_A ... KEY_LID

// Samples the buttons: bits 0-9 from the key register, 10-13 from the
// extra-key word that the sound processor publishes.
void scanKeys(void);
// The held-button word of the last scan.
uint32_t keysHeld(void);
