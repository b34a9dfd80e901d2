#include "note_overlay.h"

#include <algorithm>

#include "font.h"
#include "instrument_state.h"
#include "player_layout.h"

namespace pixitone {

std::vector<NoteBand> noteBands(bool fourBands, bool sharp) {
  static constexpr int32_t kNatural[NOTE_COLUMNS] = NOTE_NATURAL_HZ;
  static constexpr int32_t kSharp[NOTE_COLUMNS] = NOTE_SHARP_HZ;
  struct Rows {
    int first, last;
    int octave;  // -1 halves (integer division, as the programs do), 1 doubles, 2 quadruples
  };
  std::vector<Rows> rows;
  if (fourBands) {
    rows = {{0, BAND4_LOW_LAST, -1},
            {BAND4_LOW_LAST + 1, BAND4_UP_FIRST - 1, 0},
            {BAND4_UP_FIRST, BAND4_UP2_FIRST - 1, 1},
            {BAND4_UP2_FIRST, kScreenHeight - 1, 2}};
  } else {
    rows = {{0, BAND2_LOW_LAST, -1}, {BAND2_LOW_LAST + 1, kScreenHeight - 1, 0}};
  }
  std::vector<NoteBand> bands;
  for (const Rows& band : rows) {
    NoteBand out;
    out.firstRow = band.first;
    out.lastRow = band.last;
    for (int column = 0; column < NOTE_COLUMNS; column++) {
      int32_t hz = sharp ? kSharp[column] : kNatural[column];
      hz = band.octave < 0 ? hz / 2 : hz << band.octave;
      out.hz[column] = hz;
      char name[8];
      out.names[column] = pixitone_note_name(hz, name, sizeof name);
    }
    bands.push_back(out);
  }
  return bands;
}

std::vector<uint8_t> renderNoteOverlay(const std::vector<NoteBand>& bands) {
  std::vector<uint8_t> rgba(static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 4, 0);
  auto put = [&](int x, int y, const uint8_t(&colour)[4]) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
    std::copy(colour, colour + 4, &rgba[(static_cast<std::size_t>(y) * kScreenWidth + x) * 4]);
  };
  static constexpr uint8_t kLabel[4] = {16, 16, 40, 200};
  static constexpr uint8_t kText[4] = {255, 232, 120, 255};
  for (const NoteBand& band : bands) {
    for (int column = 0; column < NOTE_COLUMNS; column++) {
      const std::string& name = band.names[column];
      // The last column reaches the screen's right edge.
      int left = column * NOTE_COLUMN_WIDTH;
      int right = column == NOTE_COLUMNS - 1 ? kScreenWidth : left + NOTE_COLUMN_WIDTH;
      int textWidth = static_cast<int>(name.size()) * 8;
      int x0 = left + (right - left - textWidth) / 2;
      // Tall bands keep the label above the picture's discs in their middle.
      int height = band.lastRow - band.firstRow + 1;
      int y0 = band.firstRow + (height > 60 ? height / 4 : height / 2) - 4;
      for (int y = y0 - 2; y < y0 + 10; y++) {
        for (int x = x0 - 2; x < x0 + textWidth + 2; x++) put(x, y, kLabel);
      }
      for (std::size_t i = 0; i < name.size(); i++) {
        const uint8_t* glyph = consoleFont[static_cast<uint8_t>(name[i])];
        for (int row = 0; row < 8; row++) {
          for (int bit = 0; bit < 8; bit++) {
            if (glyph[row] & (0x80 >> bit)) put(x0 + static_cast<int>(i) * 8 + bit, y0 + row, kText);
          }
        }
      }
    }
  }
  return rgba;
}

}  // namespace pixitone
