#include "compositor.h"

#include <algorithm>
#include <vector>

#include "colour.h"

namespace pixitone::host {

namespace {

constexpr uint16_t kTransparent = 0xFFFF;
constexpr uint16_t kWhite = 0x7FFF;
constexpr uint32_t kSlotSize = 0x4000;  // VRAM is mapped in 16 KiB steps

// An engine's background memory as the engine sees it, resolved once per
// composition: one pointer (or nothing) per 16 KiB slot.
class BackgroundMemory {
 public:
  BackgroundMemory(const Vram& vram, uint32_t base, uint32_t size) : size_(size) {
    for (uint32_t slot = 0; slot < size / kSlotSize; slot++) {
      slots_[slot] = vram.engineView(base + slot * kSlotSize);
    }
  }
  uint16_t read16(uint32_t offset) const {
    offset &= (size_ - 1) & ~1u;
    const uint8_t* slot = slots_[offset / kSlotSize];
    if (slot == nullptr) return 0;
    const uint8_t* bytes = slot + (offset % kSlotSize);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  }
  uint8_t read8(uint32_t offset) const {
    offset &= size_ - 1;
    const uint8_t* slot = slots_[offset / kSlotSize];
    return slot == nullptr ? 0 : slot[offset % kSlotSize];
  }
  // The bytes [offset, offset + length) in place, when they lie inside one mapped
  // slot without wrapping; nullptr otherwise (the caller then reads byte by byte).
  const uint8_t* span(uint32_t offset, uint32_t length) const {
    if (offset >= size_ || length > size_ - offset) return nullptr;
    if (offset / kSlotSize != (offset + length - 1) / kSlotSize) return nullptr;
    const uint8_t* slot = slots_[offset / kSlotSize];
    return slot == nullptr ? nullptr : slot + (offset % kSlotSize);
  }

 private:
  uint32_t size_;
  std::array<const uint8_t*, 32> slots_{};
};

enum class Kind { None, Text, Extended };

// One background's settings, decoded once per composition.
struct Background {
  int number = 0;
  int priority = 0;
  Kind kind = Kind::None;
  uint16_t control = 0;
  // Text layers.
  uint32_t characterBase = 0, screenBase = 0;
  int width = 256, height = 256;
  int scrollX = 0, scrollY = 0;
  // Rotation/scaling bitmaps.
  int64_t referenceX = 0, referenceY = 0;
  int64_t pa = 0, pb = 0, pc = 0, pd = 0;
  uint32_t bitmapBase = 0;
  bool wrap = false, directColour = false, bitmap = false;
};

class EngineView {
 public:
  EngineView(const Memory& memory, const DisplayRegisters& registers, bool main)
      : memory_(memory),
        main_(main),
        control_(registers.displayControl()),
        vram_(memory.vram(), main ? 0x06000000u : 0x06200000u, main ? 0x80000u : 0x20000u) {
    for (int index = 0; index < 256; index++) palette_[index] = static_cast<uint16_t>(paletteEntry(index) & 0x7FFF);
    for (int number = 0; number < 4; number++) {
      if ((control_ & (0x100u << number)) == 0) continue;
      Background background = decode(registers, number);
      if (background.kind != Kind::None) backgrounds_.push_back(background);
    }
    // Front to back: lower priority value first, then lower number.
    std::stable_sort(backgrounds_.begin(), backgrounds_.end(),
                     [](const Background& a, const Background& b) { return a.priority < b.priority; });
  }

  void render(ScreenPixels& out) const {
    int displayMode = static_cast<int>((control_ >> 16) & 3);
    if (displayMode == 0) {
      out.fill(kWhite);  // display off shows a white screen
      return;
    }
    if (displayMode == 2 && main_) {
      renderVramDisplay(out);
      return;
    }
    if (displayMode != 1) {
      out.fill(0);  // main memory display is not modelled
      return;
    }
    uint16_t backdrop = static_cast<uint16_t>(paletteEntry(0) & 0x7FFF);
    std::array<uint16_t, kScreenWidth> line;
    std::array<uint16_t, kScreenWidth> layer;
    for (int y = 0; y < kScreenHeight; y++) {
      line.fill(kTransparent);
      // Front to back: a layer only fills what the layers before left open.
      for (const Background& background : backgrounds_) {
        if (background.kind == Kind::Text) {
          textLine(background, y, layer);
        } else {
          extendedLine(background, y, layer);
        }
        for (int x = 0; x < kScreenWidth; x++) {
          if (line[x] == kTransparent) line[x] = layer[x];
        }
      }
      for (int x = 0; x < kScreenWidth; x++) {
        out[y * kScreenWidth + x] = line[x] == kTransparent ? backdrop : line[x];
      }
    }
  }

 private:
  Kind kindOf(int number) const {
    int mode = static_cast<int>(control_ & 7);
    if (number == 0 && main_ && (control_ & 0x8)) return Kind::None;  // 3D layer
    if (number <= 1) return mode <= 5 ? Kind::Text : Kind::None;
    if (number == 2) {
      if (mode == 0 || mode == 1 || mode == 3) return Kind::Text;
      if (mode == 5) return Kind::Extended;
      return Kind::None;  // plain rotation/scaling tiles are not modelled
    }
    if (mode == 0) return Kind::Text;
    if (mode >= 3 && mode <= 5) return Kind::Extended;
    return Kind::None;
  }

  Background decode(const DisplayRegisters& registers, int number) const {
    Background background;
    background.number = number;
    background.control = registers.backgroundControl(number);
    background.priority = background.control & 3;
    background.kind = kindOf(number);
    uint16_t control = background.control;
    if (background.kind == Kind::Text) {
      background.characterBase = ((control >> 2) & 15u) * 0x4000u;
      background.screenBase = ((control >> 8) & 31u) * 0x800u;
      if (main_) {
        background.characterBase += ((control_ >> 24) & 7u) * 0x10000u;
        background.screenBase += ((control_ >> 27) & 7u) * 0x10000u;
      }
      int size = control >> 14;
      background.width = (size & 1) ? 512 : 256;
      background.height = (size & 2) ? 512 : 256;
      background.scrollX = registers.horizontalScroll(number);
      background.scrollY = registers.verticalScroll(number);
    } else if (background.kind == Kind::Extended) {
      static constexpr int kWidths[4] = {128, 256, 512, 512};
      static constexpr int kHeights[4] = {128, 256, 256, 512};
      background.bitmap = (control & 0x80) != 0;
      background.directColour = (control & 0x4) != 0;
      background.wrap = (control & 0x2000) != 0;
      background.width = kWidths[control >> 14];
      background.height = kHeights[control >> 14];
      background.bitmapBase = ((control >> 8) & 31u) * 0x4000u;
      background.referenceX = registers.reference(number, 0);
      background.referenceY = registers.reference(number, 1);
      background.pa = registers.affine(number, 0);
      background.pb = registers.affine(number, 1);
      background.pc = registers.affine(number, 2);
      background.pd = registers.affine(number, 3);
    }
    return background;
  }

  uint16_t paletteEntry(int index) const {
    return memory_.palette16((main_ ? 0u : 0x400u) + 2u * static_cast<uint32_t>(index));
  }

  // A text layer's line, tile by tile: one map entry and one tile row per 8
  // pixels (fewer where the scroll splits a tile).
  void textLine(const Background& background, int screenY, std::array<uint16_t, kScreenWidth>& out) const {
    int y = (screenY + background.scrollY) & (background.height - 1);
    bool wideColour = (background.control & 0x80) != 0;
    uint32_t rowBytes = wideColour ? 8u : 4u;
    int screenX = 0;
    while (screenX < kScreenWidth) {
      int x = (screenX + background.scrollX) & (background.width - 1);
      int block = (x / 256) + (y / 256) * (background.width / 256);
      uint16_t entry = vram_.read16(background.screenBase + static_cast<uint32_t>(block) * 0x800u +
                                    static_cast<uint32_t>(((y / 8) % 32) * 32 + (x / 8) % 32) * 2u);
      int tile = entry & 0x3FF;
      bool flipX = (entry & 0x400) != 0;
      int pixelY = (entry & 0x800) ? 7 - (y & 7) : (y & 7);
      uint32_t rowStart = background.characterBase + static_cast<uint32_t>(tile) * rowBytes * 8u +
                          static_cast<uint32_t>(pixelY) * rowBytes;
      std::array<uint8_t, 8> copy{};
      const uint8_t* row = vram_.span(rowStart, rowBytes);
      if (row == nullptr) {
        for (uint32_t i = 0; i < rowBytes; i++) copy[i] = vram_.read8(rowStart + i);
        row = copy.data();
      }
      const uint16_t* palette = wideColour ? palette_.data() : palette_.data() + (entry >> 12) * 16;
      int count = std::min(8 - (x & 7), kScreenWidth - screenX);
      for (int i = 0; i < count; i++) {
        int pixelX = flipX ? 7 - ((x + i) & 7) : ((x + i) & 7);
        int index = wideColour ? row[pixelX] : (pixelX & 1) ? row[pixelX / 2] >> 4 : row[pixelX / 2] & 15;
        out[screenX + i] = index == 0 ? kTransparent : palette[index];
      }
      screenX += count;
    }
  }

  void extendedLine(const Background& background, int screenY, std::array<uint16_t, kScreenWidth>& out) const {
    if (!background.bitmap) {
      out.fill(kTransparent);  // rotation/scaling tiles with 16-bit entries are not modelled
      return;
    }
    int64_t textureX = background.referenceX + background.pb * screenY;
    int64_t textureY = background.referenceY + background.pd * screenY;
    if (background.directColour && background.pa == 0x100 && background.pc == 0 && textureX >= 0 && textureY >= 0 &&
        (textureX >> 8) + kScreenWidth <= background.width && (textureY >> 8) < background.height) {
      // No rotation or scaling and the whole line inside the bitmap: one run of
      // pixels in memory, the same values the general walk reads.
      uint32_t index = static_cast<uint32_t>((textureY >> 8) * background.width + (textureX >> 8));
      if (const uint8_t* bytes = vram_.span(background.bitmapBase + index * 2u, 2u * kScreenWidth)) {
        for (int screenX = 0; screenX < kScreenWidth; screenX++) {
          uint16_t pixel = static_cast<uint16_t>(bytes[2 * screenX] | (bytes[2 * screenX + 1] << 8));
          out[screenX] = (pixel & 0x8000) ? static_cast<uint16_t>(pixel & 0x7FFF) : kTransparent;
        }
        return;
      }
    }
    for (int screenX = 0; screenX < kScreenWidth; screenX++, textureX += background.pa, textureY += background.pc) {
      int64_t x = textureX >> 8;  // arithmetic shift: floor of the 8.8 position
      int64_t y = textureY >> 8;
      if (background.wrap) {
        x &= background.width - 1;
        y &= background.height - 1;
      } else if (x < 0 || y < 0 || x >= background.width || y >= background.height) {
        out[screenX] = kTransparent;
        continue;
      }
      uint32_t index = static_cast<uint32_t>(y * background.width + x);
      if (background.directColour) {  // bit 15 says whether the pixel is drawn
        uint16_t pixel = vram_.read16(background.bitmapBase + index * 2u);
        out[screenX] = (pixel & 0x8000) ? static_cast<uint16_t>(pixel & 0x7FFF) : kTransparent;
      } else {
        uint8_t paletteIndex = vram_.read8(background.bitmapBase + index);
        out[screenX] = paletteIndex == 0 ? kTransparent : palette_[paletteIndex];
      }
    }
  }

  void renderVramDisplay(ScreenPixels& out) const {
    const uint8_t* bank = memory_.vram().bank(static_cast<int>((control_ >> 18) & 3));
    for (int pixel = 0; pixel < kScreenWidth * kScreenHeight; pixel++) {
      out[pixel] = static_cast<uint16_t>((bank[2 * pixel] | (bank[2 * pixel + 1] << 8)) & 0x7FFF);
    }
  }

  const Memory& memory_;
  bool main_;
  uint32_t control_;
  BackgroundMemory vram_;
  std::array<uint16_t, 256> palette_{};  // the engine's background palette, resolved once
  std::vector<Background> backgrounds_;
};

}  // namespace

Screens composeScreens(const Memory& memory, const DisplayRegisters& mainEngine, const DisplayRegisters& subEngine,
                       uint16_t powerControl) {
  Screens screens;
  ScreenPixels mainPixels{};
  ScreenPixels subPixels{};
  bool lcdOn = (powerControl & 0x0001) != 0;
  if (lcdOn && (powerControl & 0x0002)) EngineView(memory, mainEngine, true).render(mainPixels);
  if (lcdOn && (powerControl & 0x0200)) EngineView(memory, subEngine, false).render(subPixels);
  if (powerControl & 0x8000) {
    screens.upper = mainPixels;
    screens.lower = subPixels;
  } else {
    screens.upper = subPixels;
    screens.lower = mainPixels;
  }
  return screens;
}

void toRgb888(const ScreenPixels& pixels, uint8_t* rgb) {
  for (std::size_t i = 0; i < pixels.size(); i++) toRgb888(pixels[i], rgb + 3 * i);
}

}  // namespace pixitone::host
