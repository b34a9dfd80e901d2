#include "player_view.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "instrument.h"
#include "note_overlay.h"
#include "player_overlay.h"

namespace pixitone {

bool PlayerView::create(const std::vector<std::string>& help, bool smooth) {
  smooth_ = smooth;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The screenshot's colours for every 15-bit value, as 32-bit pixels the
  // renderer takes without converting.
  host::ScreenPixels ramp{};
  for (std::size_t value = 0; value < colours_.size(); value++) ramp[value] = static_cast<uint16_t>(value);
  std::vector<uint8_t> rgb(ramp.size() * 3);
  host::toRgb888(ramp, rgb.data());
  for (std::size_t value = 0; value < colours_.size(); value++) {
    colours_[value] = 0xFF000000u | rgb[value * 3] << 16 | rgb[value * 3 + 1] << 8 | rgb[value * 3 + 2];
  }
  SDL_RendererInfo info{};
  prescale_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  // The colours are 0xFFRRGGBB, which a window of 32-bit XRGB takes as it is.
  if (prescale_ && SDL_GetWindowPixelFormat(window_) == SDL_PIXELFORMAT_RGB888) {
    textureFormat_ = SDL_PIXELFORMAT_RGB888;
  }
  createScreensTexture(1);
  helpLines_ = help;
  if (!screens_) {
    std::cerr << "pixitone: cannot create textures: " << SDL_GetError() << "\n";
    return false;
  }
  return true;
}

bool PlayerView::createScreensTexture(int scale) {
  screens_.reset(SDL_CreateTexture(renderer_, textureFormat_, SDL_TEXTUREACCESS_STREAMING, host::kScreenWidth * scale,
                                   2 * host::kScreenHeight * scale));
  textureScale_ = scale;
  uploadedOnce_ = false;
  if (screens_) SDL_SetTextureScaleMode(screens_.get(), smooth_ ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  return screens_ != nullptr;
}

ScreenLayout PlayerView::layout(Arrangement arrangement, bool smooth) const {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  return layoutScreens(width, height, arrangement, smooth);
}

void PlayerView::setSmooth(bool smooth) {
  smooth_ = smooth;
  if (screens_) SDL_SetTextureScaleMode(screens_.get(), smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

bool PlayerView::prepare(const ScreenLayout& area) {
  int scale = prescale_ ? std::max(1, static_cast<int>(area.scale)) : 1;
  rescaled_ = scale != textureScale_;
  if (rescaled_ && !createScreensTexture(scale)) {
    prescale_ = false;  // too large a texture: let the renderer scale, as elsewhere
    if (!createScreensTexture(1)) return false;
  }
  return true;
}

void PlayerView::drawStrip(const ScreenLayout& area, const ViewFrame& frame) {
  int width = arrangementSize(frame.arrangement).w;
  StateLines lines = stateLines(frame.instrument, frame.status, static_cast<std::size_t>(width / 8), frame.beat);
  // A strip of more rows than its place (a long message) grows upward over
  // the picture while it shows; never over more than half of it.
  constexpr int kMostRows = 12;
  if (lines.rows.size() > kMostRows) lines.rows.resize(kMostRows);
  const int rows = std::max(static_cast<int>(lines.rows.size()), kStripHeight / 8);
  const int height = rows * 8;
  // Made at the screens' whole-number scale and opaque, as the screens are:
  // SDL's software renderer then copies it without scaling or blending.
  const int scale = textureScale_;
  if (!strip_ || width != stripWidth_ || scale != stripScale_ || rows != stripRows_) {
    strip_.reset(
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width * scale, height * scale));
    if (strip_) SDL_SetTextureBlendMode(strip_.get(), SDL_BLENDMODE_NONE);
    stripWidth_ = width;
    stripScale_ = scale;
    stripRows_ = rows;
    stripLines_.clear();
  }
  if (!strip_) return;
  if (lines.rows != stripLines_) {
    std::vector<uint8_t> pixels = renderStateStrip(lines, width, height);
    std::vector<uint32_t> scaled(static_cast<std::size_t>(width) * scale * height * scale);
    for (int y = 0; y < height * scale; y++) {
      for (int x = 0; x < width * scale; x++) {
        std::memcpy(&scaled[static_cast<std::size_t>(y) * width * scale + x],
                    &pixels[(static_cast<std::size_t>(y / scale) * width + x / scale) * 4], 4);
      }
    }
    SDL_UpdateTexture(strip_.get(), nullptr, scaled.data(), width * scale * 4);
    stripLines_ = lines.rows;
  }
  const int targetHeight = area.strip.h * rows / (kStripHeight / 8);
  const SDL_Rect target{area.strip.x, area.strip.y + area.strip.h - targetHeight, area.strip.w, targetHeight};
  SDL_RenderCopy(renderer_, strip_.get(), nullptr, &target);
}

void PlayerView::drawNoteNames(const ScreenLayout& area, const PixitoneInstrumentState& instrument) {
  int shown = (instrument.fourBands ? 2 : 0) | (instrument.sharp ? 1 : 0);
  if (!notes_) {
    notes_.reset(
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, kScreenWidth, kScreenHeight));
    if (!notes_) return;
    SDL_SetTextureBlendMode(notes_.get(), SDL_BLENDMODE_BLEND);
    notesShown_ = -1;
  }
  if (shown != notesShown_) {
    std::vector<uint8_t> pixels = renderNoteOverlay(noteBands(instrument.fourBands != 0, instrument.sharp != 0));
    SDL_UpdateTexture(notes_.get(), nullptr, pixels.data(), kScreenWidth * 4);
    notesShown_ = shown;
  }
  const SDL_Rect lower{area.lower.x, area.lower.y, area.lower.w, area.lower.h};
  SDL_RenderCopy(renderer_, notes_.get(), nullptr, &lower);
}

void PlayerView::drawHelp(const ScreenLayout& area, int page) {
  HelpLayout help = layoutHelp(helpLines_, area.whole.w, area.whole.h, static_cast<int>(area.scale));
  const int textScale = help.textScale;
  helpPageCount_ = static_cast<int>(help.pages.size());
  const std::vector<std::string>& shown = help.pages[static_cast<std::size_t>(std::clamp(page, 0, helpPageCount_ - 1))];
  const int w = area.whole.w / textScale, h = area.whole.h / textScale;
  int textureWidth = 0, textureHeight = 0;
  if (help_) SDL_QueryTexture(help_.get(), nullptr, nullptr, &textureWidth, &textureHeight);
  if (!help_ || textureWidth != w || textureHeight != h || shown != helpShown_) {
    help_.reset(
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, std::max(w, 1), std::max(h, 1)));
    if (!help_) return;
    std::vector<uint8_t> overlay = renderHelpOverlay(shown, w, h, true);
    SDL_UpdateTexture(help_.get(), nullptr, overlay.data(), w * 4);
    SDL_SetTextureBlendMode(help_.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(help_.get(), SDL_ScaleModeNearest);
    helpShown_ = shown;
  }
  const SDL_Rect target{area.whole.x + (area.whole.w - w * textScale) / 2,
                        area.whole.y + (area.whole.h - h * textScale) / 2, w * textScale, h * textScale};
  // Darker behind the panel: the keyboard's discs showed through small text.
  const SDL_Rect whole{area.whole.x, area.whole.y, area.whole.w, area.whole.h};
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 160);
  SDL_RenderFillRect(renderer_, &whole);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_RenderCopy(renderer_, help_.get(), nullptr, &target);
}

void PlayerView::draw(const ScreenLayout& area, const ViewFrame& frame) {
  if (frame.screens) {
    const host::Screens& screens = *frame.screens;
    // Only the screens that changed since the last upload (the upper one
    // moves its marker every frame; the keyboard picture rarely changes).
    bool upperChanged = rescaled_ || !uploadedOnce_ || screens.upper != lastScreens_.upper;
    bool lowerChanged = rescaled_ || !uploadedOnce_ || screens.lower != lastScreens_.lower;
    int firstRow = upperChanged ? 0 : host::kScreenHeight;
    int endRow = lowerChanged ? 2 * host::kScreenHeight : host::kScreenHeight;
    const int s = textureScale_;
    const SDL_Rect rows{0, firstRow * s, host::kScreenWidth * s, (endRow - firstRow) * s};
    void* pixels = nullptr;
    int pitch = 0;
    if (firstRow < endRow && SDL_LockTexture(screens_.get(), &rows, &pixels, &pitch) == 0) {
      auto* bytes = static_cast<uint8_t*>(pixels);
      for (int y = firstRow; y < endRow; y++) {
        const uint16_t* source = (y < host::kScreenHeight ? screens.upper.data() : screens.lower.data()) +
                                 (y % host::kScreenHeight) * host::kScreenWidth;
        uint8_t* first = bytes + static_cast<std::ptrdiff_t>(y - firstRow) * s * pitch;
        auto* row = reinterpret_cast<uint32_t*>(first);
        for (int x = 0; x < host::kScreenWidth; x++) {
          uint32_t colour = colours_[source[x] & 0x7FFF];
          for (int k = 0; k < s; k++) row[x * s + k] = colour;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(host::kScreenWidth) * s * 4;
        for (int k = 1; k < s; k++) std::memcpy(first + static_cast<std::ptrdiff_t>(k) * pitch, first, rowBytes);
      }
      SDL_UnlockTexture(screens_.get());
      lastScreens_ = screens;
      uploadedOnce_ = true;
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const int width = host::kScreenWidth * textureScale_, height = host::kScreenHeight * textureScale_;
  const SDL_Rect upperSource{0, 0, width, height};
  const SDL_Rect lowerSource{0, height, width, height};
  if (area.upper.w > 0) {
    const SDL_Rect upper{area.upper.x, area.upper.y, area.upper.w, area.upper.h};
    SDL_RenderCopy(renderer_, screens_.get(), &upperSource, &upper);
  }
  const SDL_Rect lower{area.lower.x, area.lower.y, area.lower.w, area.lower.h};
  SDL_RenderCopy(renderer_, screens_.get(), &lowerSource, &lower);
  if (area.gap.w > 0) {
    // The hinge, visible against a black upper screen.
    const SDL_Rect gap{area.gap.x, area.gap.y, area.gap.w, area.gap.h};
    SDL_SetRenderDrawColor(renderer_, 56, 56, 64, 255);
    SDL_RenderFillRect(renderer_, &gap);
  }
  if (frame.highlight && frame.touched.touching) {
    // The note column under the stylus; the last one reaches the right edge.
    int column = std::min(frame.touched.touchX / NOTE_COLUMN_WIDTH, NOTE_COLUMNS - 1);
    int left = column * NOTE_COLUMN_WIDTH;
    int right = column == NOTE_COLUMNS - 1 ? kScreenWidth : left + NOTE_COLUMN_WIDTH;
    auto at = [&](int pixels, int length, int total) {
      return static_cast<int>(static_cast<long>(pixels) * length / total);
    };
    const SDL_Rect band{area.lower.x + at(left, area.lower.w, kScreenWidth), area.lower.y,
                        at(right, area.lower.w, kScreenWidth) - at(left, area.lower.w, kScreenWidth), area.lower.h};
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, 255, 160, 0, 72);  // a light amber over the white keys
    SDL_RenderFillRect(renderer_, &band);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  }
  if (frame.noteNames) drawNoteNames(area, frame.instrument);
  drawStrip(area, frame);
  if (frame.showHelp) drawHelp(area, frame.helpPage);
  SDL_RenderPresent(renderer_);
  rescaled_ = false;
}

}  // namespace pixitone
