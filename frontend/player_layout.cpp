#include "player_layout.h"

#include <algorithm>
#include <cmath>

namespace pixitone {

const char* arrangementName(Arrangement arrangement) {
  switch (arrangement) {
    case Arrangement::SideBySide:
      return "side";
    case Arrangement::LowerOnly:
      return "lower";
    default:
      return "stacked";
  }
}

std::optional<Arrangement> arrangementFromName(const std::string& name) {
  for (Arrangement arrangement : {Arrangement::Stacked, Arrangement::SideBySide, Arrangement::LowerOnly}) {
    if (name == arrangementName(arrangement)) return arrangement;
  }
  return std::nullopt;
}

Arrangement nextArrangement(Arrangement arrangement) {
  switch (arrangement) {
    case Arrangement::Stacked:
      return Arrangement::SideBySide;
    case Arrangement::SideBySide:
      return Arrangement::LowerOnly;
    default:
      return Arrangement::Stacked;
  }
}

PixelRect arrangementSize(Arrangement arrangement) {
  switch (arrangement) {
    case Arrangement::SideBySide:
      return {0, 0, 2 * kScreenWidth + kScreenGap, kScreenHeight + kStripHeight};
    case Arrangement::LowerOnly:
      return {0, 0, kScreenWidth, kScreenHeight + kStripHeight};
    default:
      return {0, 0, kStackedWidth, kStackedHeight};
  }
}

ScreenLayout layoutScreens(int width, int height, Arrangement arrangement, bool smooth) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  PixelRect size = arrangementSize(arrangement);
  double fits = std::min(static_cast<double>(width) / size.w, static_cast<double>(height) / size.h);
  double scale = smooth || fits < 1 ? fits : std::floor(fits);
  auto scaled = [scale](int length) { return static_cast<int>(std::lround(length * scale)); };
  ScreenLayout layout;
  layout.scale = scale;
  layout.whole.w = scaled(size.w);
  layout.whole.h = scaled(size.h);
  layout.whole.x = (width - layout.whole.w) / 2;
  layout.whole.y = (height - layout.whole.h) / 2;
  // Edges are placed by scaling unscaled positions, so neighbours meet.
  auto place = [&](int x, int y, int w, int h) {
    int left = scaled(x), top = scaled(y);
    return PixelRect{layout.whole.x + left, layout.whole.y + top, scaled(x + w) - left, scaled(y + h) - top};
  };
  switch (arrangement) {
    case Arrangement::SideBySide:
      layout.upper = place(0, 0, kScreenWidth, kScreenHeight);
      layout.gap = place(kScreenWidth, 0, kScreenGap, kScreenHeight);
      layout.lower = place(kScreenWidth + kScreenGap, 0, kScreenWidth, kScreenHeight);
      break;
    case Arrangement::LowerOnly:
      layout.lower = place(0, 0, kScreenWidth, kScreenHeight);
      break;
    default:
      layout.upper = place(0, 0, kScreenWidth, kScreenHeight);
      layout.gap = place(0, kScreenHeight, kScreenWidth, kScreenGap);
      layout.lower = place(0, kScreenHeight + kScreenGap, kScreenWidth, kScreenHeight);
  }
  layout.strip = place(0, size.h - kStripHeight, size.w, kStripHeight);
  return layout;
}

std::optional<TouchPoint> touchAt(const ScreenLayout& layout, double x, double y) {
  const PixelRect& lower = layout.lower;
  if (lower.w <= 0 || lower.h <= 0) return std::nullopt;
  double column = (x - lower.x) * kScreenWidth / lower.w;
  double row = (y - lower.y) * kScreenHeight / lower.h;
  if (column < 0 || row < 0 || column >= kScreenWidth || row >= kScreenHeight) return std::nullopt;
  return TouchPoint{static_cast<int>(column), static_cast<int>(row)};
}

}  // namespace pixitone
