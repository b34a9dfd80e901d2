// The console's 8x8 font: 256 glyphs, one byte per row, bit 7 the leftmost
// pixel. Codes without a drawing are blank. Its home is shared: the
// programs' text console draws with it, the host reads the console back and
// the player's overlay writes with it.
#pragma once

#include <stdint.h>

extern const uint8_t consoleFont[256][8];
