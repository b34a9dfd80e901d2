// Where the two screens and the state strip sit in the window. Three
// arrangements: stacked (the console's own), side by side, and the lower
// screen only. Whole steps scale by the largest whole number that fits and
// centre the picture with bars; smooth scaling fills the window at any
// size, keeping the shape.
#pragma once

#include <optional>
#include <string>

namespace pixitone {

// Gap between the screens, in screen pixels before scaling.
constexpr int kScreenGap = 8;
constexpr int kScreenWidth = 256;
constexpr int kScreenHeight = 192;
// The state strip under the screens: three rows of 8x8 text.
constexpr int kStripHeight = 24;
constexpr int kStackedWidth = kScreenWidth;
constexpr int kStackedHeight = 2 * kScreenHeight + kScreenGap + kStripHeight;

enum class Arrangement { Stacked, SideBySide, LowerOnly };
const char* arrangementName(Arrangement arrangement);  // "stacked", "side", "lower"
std::optional<Arrangement> arrangementFromName(const std::string& name);
Arrangement nextArrangement(Arrangement arrangement);

struct PixelRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

struct ScreenLayout {
  PixelRect upper;  // w = 0 when the upper screen is not shown
  PixelRect lower;
  PixelRect gap;    // between the screens; w = 0 when there is none
  PixelRect strip;  // the state strip
  PixelRect whole;  // everything
  double scale = 1;
};

// The unscaled size of an arrangement, strip included.
PixelRect arrangementSize(Arrangement arrangement);

// For a drawing area of width x height pixels.
ScreenLayout layoutScreens(int width, int height, Arrangement arrangement = Arrangement::Stacked, bool smooth = false);

struct TouchPoint {
  int x = 0;
  int y = 0;
};

// The lower-screen pixel under a point of the drawing area, or nothing when
// the point is outside the lower screen.
std::optional<TouchPoint> touchAt(const ScreenLayout& layout, double x, double y);

}  // namespace pixitone
