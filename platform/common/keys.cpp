// The held-button word: A..L from the key register (active low), X, Y, the
// stylus and the lid from the extra-key word that the sound processor relays.
#include "keys.h"

#include "hw_registers.h"
#include "shared_input.h"

static uint32_t heldKeys;

static uint32_t keysFromExtraKeys(uint16_t extra) {
  uint32_t keys = 0;
  if ((extra & EXTKEY_X) == 0) keys |= KEY_X;
  if ((extra & EXTKEY_Y) == 0) keys |= KEY_Y;
  if ((extra & EXTKEY_PEN_UP) == 0) keys |= KEY_TOUCH;
  if ((extra & EXTKEY_HINGE_CLOSED) != 0) keys |= KEY_LID;
  return keys;
}

void scanKeys(void) {
  uint32_t keys = ~(uint32_t)REG_KEYINPUT & KEYINPUT_BUTTONS;
#if defined(PIXITONE_CPU_ARM9)
  keys |= keysFromExtraKeys(sharedInputArea()->extraKeys);
#else
  keys |= keysFromExtraKeys(REG_EXTKEYIN);
#endif
  heldKeys = keys;
}

uint32_t keysHeld(void) { return heldKeys; }
