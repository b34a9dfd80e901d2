#include "touch_relay.h"

int vcount;
touchPosition first;
touchPosition tempPos;

#define FILTER_PIXELS 10

void SetYtrigger(int Yvalue) {
  REG_DISPSTAT = (uint16_t)((REG_DISPSTAT & 0x007F) | ((Yvalue & 0xFF) << 8) | ((Yvalue & 0x100) >> 1));
}

static int distance(int a, int b) { return a > b ? a - b : b - a; }

void VcountHandler() {
  static int lastbut = -1;
  uint16_t but = REG_EXTKEYIN;
  // A run that takes no sample compares nothing it keeps: its pen bit is
  // forced up, so the zeros only make the locals defined.
  uint16_t x = 0, y = 0, xpx = 0, ypx = 0, z1 = 0, z2 = 0;

  if (((but ^ lastbut) & EXTKEY_PEN_UP) == 0) {
    tempPos = touchReadXY();
    x = (uint16_t)tempPos.x;
    y = (uint16_t)tempPos.y;
    xpx = (uint16_t)tempPos.px;
    ypx = (uint16_t)tempPos.py;
    z1 = (uint16_t)tempPos.z1;
    z2 = (uint16_t)tempPos.z2;
  } else {
    // The pen went down or up since the last run: report it up this time.
    lastbut = but;
    but = (uint16_t)(but | EXTKEY_PEN_UP);
  }

  if (vcount == 80) {
    first = tempPos;
  } else if (distance(xpx, first.px) > FILTER_PIXELS || distance(ypx, first.py) > FILTER_PIXELS ||
             (but & EXTKEY_PEN_UP)) {
    but = (uint16_t)(but | EXTKEY_PEN_UP);
    lastbut = but;
  } else {
    volatile SharedInputArea* shared = sharedInputArea();
    shared->touchBusy = 1;
    shared->touchRawX = x;
    shared->touchRawY = y;
    shared->touchPixelX = xpx;
    shared->touchPixelY = ypx;
    shared->touchRawZ1 = z1;
    shared->touchRawZ2 = z2;
    shared->touchBusy = 0;
  }

  sharedInputArea()->extraKeys = but;
  vcount ^= 210;  // 80 <-> 130
  SetYtrigger(vcount);
}
