#include "player_overlay.h"

#include <algorithm>

#include "font.h"

namespace pixitone {

namespace {

struct Colour {
  uint8_t r, g, b, a;
};

void fill(std::vector<uint8_t>& rgba, Colour colour) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    rgba[i] = colour.r, rgba[i + 1] = colour.g, rgba[i + 2] = colour.b, rgba[i + 3] = colour.a;
  }
}

void drawText(std::vector<uint8_t>& rgba, int width, int height, int left, int top, const std::string& text,
              Colour colour) {
  for (std::size_t column = 0; column < text.size(); column++) {
    const uint8_t* glyph = consoleFont[static_cast<uint8_t>(text[column])];
    for (int glyphRow = 0; glyphRow < 8; glyphRow++) {
      int y = top + glyphRow;
      if (y < 0 || y >= height) continue;
      for (int bit = 0; bit < 8; bit++) {
        int x = left + static_cast<int>(column) * 8 + bit;
        if (x < 0 || x >= width || !(glyph[glyphRow] & (0x80 >> bit))) continue;
        uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        pixel[0] = colour.r, pixel[1] = colour.g, pixel[2] = colour.b, pixel[3] = colour.a;
      }
    }
  }
}

std::string fit(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

}  // namespace

std::vector<std::string> helpLines(const std::vector<KeyAction>& table) { return keyHelpLines(table, 32); }

std::vector<uint8_t> renderHelpOverlay(const std::vector<std::string>& lines, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  fill(rgba, {8, 8, 24, 220});
  int top = std::max(0, (height - static_cast<int>(lines.size()) * 8) / 2);
  for (std::size_t row = 0; row < lines.size(); row++) {
    Colour colour = row == 0 ? Colour{255, 216, 96, 255} : Colour{235, 235, 235, 255};
    drawText(rgba, width, height, 0, top + static_cast<int>(row) * 8, lines[row], colour);
  }
  return rgba;
}

std::vector<std::string> stateLines(const PixitoneInstrumentState& state, const std::string& status,
                                    std::size_t width) {
  char note[8];
  pixitone_note_name(state.liveHz, note, sizeof note);
  std::string first = std::string(note) + (state.liveHz ? " " + std::to_string(state.liveHz) + " Hz" : "") +
                      (state.fourBands ? "  4 bands" : "  2 bands") + (state.sharp ? "  R" : "") +
                      (state.drone ? "  drone on" : "  drone off");
  static const char* const kShort[] = {"idle", "wait", "rec", "play"};
  std::string second = "duty " + std::to_string(pixitone_state_duty_eighths(&state)) + "/8";
  const char* names[] = {"A", "B", "X"};
  for (int track = 0; track < PIXITONE_TRACKS; track++) {
    second += std::string("  ") + names[track] + ":" + kShort[std::clamp(state.track[track], 0, 3)];
  }
  return {fit(first, width), fit(second, width), fit(status, width)};
}

std::vector<uint8_t> renderStateStrip(const std::vector<std::string>& lines, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  fill(rgba, {16, 16, 28, 255});
  for (std::size_t row = 0; row < lines.size(); row++) {
    Colour colour = row == 2 ? Colour{255, 216, 96, 255} : Colour{220, 230, 240, 255};
    drawText(rgba, width, height, 0, static_cast<int>(row) * 8, lines[row], colour);
  }
  return rgba;
}

}  // namespace pixitone
