// The held-button word that the main processor's key scan builds and the
// sound processor's extra key register it is partly built from. The word's
// layout is the programs' and the host's alike: the machine's input, the
// input scripts and the observed instrument state all use it.
#pragma once

// The held-button word: bits 0-9 from the key register (KEYINPUT), bits
// 10-13 from the extra keys that the sound processor relays.
#define KEY_A 0x0001
#define KEY_B 0x0002
#define KEY_SELECT 0x0004
#define KEY_START 0x0008
#define KEY_RIGHT 0x0010
#define KEY_LEFT 0x0020
#define KEY_UP 0x0040
#define KEY_DOWN 0x0080
#define KEY_R 0x0100
#define KEY_L 0x0200
#define KEY_X 0x0400
#define KEY_Y 0x0800
#define KEY_TOUCH 0x1000
#define KEY_LID 0x2000

// The buttons that KEYINPUT holds (A to L), active low.
#define KEYINPUT_BUTTONS 0x03FF

// The sound processor's extra key register (EXTKEYIN): X, Y and the pen are
// active low, the hinge reads 1 while the lid is closed.
#define EXTKEY_X 0x0001
#define EXTKEY_Y 0x0002
#define EXTKEY_PEN_UP 0x0040
#define EXTKEY_HINGE_CLOSED 0x0080
