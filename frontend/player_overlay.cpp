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

// Within one part of the strip, a space that never breaks a row.
constexpr char kJoined = '\x01';

std::string joined(std::string text) {
  std::ranges::replace(text, ' ', kJoined);
  return text;
}

// Parts two spaces apart, each kept whole on a row where it fits.
std::vector<std::string> flow(const std::vector<std::string>& parts, std::size_t width) {
  std::string text;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    text += (text.empty() ? "" : "  ") + part;
  }
  std::vector<std::string> rows = wrapText(text, width);
  for (auto& row : rows) std::ranges::replace(row, kJoined, ' ');
  return rows;
}

}  // namespace

std::vector<std::string> helpLines(const std::vector<KeyAction>& table) { return keyHelpLines(table, 32); }

std::vector<uint8_t> renderHelpOverlay(const std::vector<std::string>& lines, int width, int height, bool centred) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  fill(rgba, {8, 8, 24, 220});
  int top = std::max(0, (height - static_cast<int>(lines.size()) * 8) / 2);
  std::size_t longest = 0;
  for (const auto& line : lines) longest = std::max(longest, line.size());
  int left = centred ? std::max(0, (width - static_cast<int>(longest) * 8) / 2) : 0;
  for (std::size_t row = 0; row < lines.size(); row++) {
    Colour colour = row == 0 ? Colour{255, 216, 96, 255} : Colour{235, 235, 235, 255};
    drawText(rgba, width, height, left, top + static_cast<int>(row) * 8, lines[row], colour);
  }
  return rgba;
}

std::vector<std::string> wrapText(const std::string& text, std::size_t width) {
  width = std::max<std::size_t>(width, 1);
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    if (text.size() - start <= width) {
      rows.push_back(text.substr(start));
      break;
    }
    // The last space that leaves a row of at most `width`; else after the
    // row's last '/' (a path breaks between folders); else where it ends.
    std::size_t space = text.rfind(' ', start + width);
    std::size_t end = space != std::string::npos && space > start ? space : start + width;
    if (end == start + width) {
      std::size_t slash = text.rfind('/', start + width - 1);
      if (slash != std::string::npos && slash > start) end = slash + 1;
    }
    std::string row = text.substr(start, end - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
    start = end;
    while (start < text.size() && text[start] == ' ') start++;
  }
  return rows;
}

std::vector<std::vector<std::string>> helpPages(const std::vector<std::string>& lines, std::size_t columns,
                                                std::size_t rows) {
  constexpr std::size_t kColumnWidth = 32;
  const std::size_t perRow = std::max<std::size_t>(1, (columns + 1) / (kColumnWidth + 1));
  const std::size_t bodyRows = rows > 3 ? rows - 2 : 1;
  // An entry is a line that starts with a key, and the lines under it.
  std::vector<std::vector<std::string>> entries;
  for (std::size_t i = 2; i < lines.size(); i++) {
    if (entries.empty() || (!lines[i].empty() && lines[i][0] != ' ')) entries.emplace_back();
    entries.back().push_back(lines[i].substr(0, kColumnWidth));
  }
  // Columns of whole entries, then pages of columns.
  std::vector<std::vector<std::string>> pageColumns;
  for (const auto& entry : entries) {
    if (pageColumns.empty() || (pageColumns.back().size() + entry.size() > bodyRows && !pageColumns.back().empty())) {
      pageColumns.emplace_back();
    }
    auto& column = pageColumns.back();
    for (const auto& line : entry) {
      if (column.size() < bodyRows) column.push_back(line);  // an entry taller than a column loses its tail
    }
  }
  std::size_t pageCount = std::max<std::size_t>(1, (pageColumns.size() + perRow - 1) / perRow);
  std::vector<std::vector<std::string>> pages;
  for (std::size_t page = 0; page < pageCount; page++) {
    std::string title = lines.empty() ? "" : lines[0];
    if (pageCount > 1) {
      title += " " + std::to_string(page + 1) + "/" + std::to_string(pageCount) +
               (page + 1 < pageCount ? " (F1: more)" : " (F1: close)");
    }
    std::vector<std::string> out = {title.substr(0, std::max(columns, kColumnWidth)), ""};
    std::size_t height = 0;
    for (std::size_t c = page * perRow; c < std::min(pageColumns.size(), (page + 1) * perRow); c++) {
      height = std::max(height, pageColumns[c].size());
    }
    for (std::size_t row = 0; row < height; row++) {
      std::string text;
      for (std::size_t c = page * perRow; c < std::min(pageColumns.size(), (page + 1) * perRow); c++) {
        std::string cell = row < pageColumns[c].size() ? pageColumns[c][row] : "";
        if (c + 1 < std::min(pageColumns.size(), (page + 1) * perRow)) cell.resize(kColumnWidth + 1, ' ');
        text += cell;
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out.push_back(text);
    }
    pages.push_back(out);
  }
  return pages;
}

HelpLayout layoutHelp(const std::vector<std::string>& lines, int width, int height, int largest) {
  HelpLayout layout;
  for (layout.textScale = std::max(1, largest);; layout.textScale--) {
    layout.columns = static_cast<std::size_t>(std::max(0, width / (8 * layout.textScale)));
    layout.rows = static_cast<std::size_t>(std::max(0, height / (8 * layout.textScale)));
    layout.pages = helpPages(lines, layout.columns, layout.rows);
    if (layout.pages.size() == 1 || layout.textScale == 1) return layout;
  }
}

StateLines stateLines(const PixitoneInstrumentState& state, const std::string& status, std::size_t width,
                      const std::string& beat) {
  char note[8];
  pixitone_note_name(state.liveHz, note, sizeof note);
  std::vector<std::string> first = {
      joined(std::string(note) + (state.liveHz ? " " + std::to_string(state.liveHz) + " Hz" : "")),
      joined(state.fourBands ? "4 bands" : "2 bands"), state.sharp ? "R" : "",
      joined(state.drone ? "drone on" : "drone off")};
  static const char* const kShort[] = {"idle", "wait", "rec", "play"};
  std::vector<std::string> second = {joined("duty " + std::to_string(pixitone_state_duty_eighths(&state)) + "/8")};
  const char* names[] = {"A", "B", "X"};
  for (int track = 0; track < PIXITONE_TRACKS; track++) {
    second.push_back(std::string(names[track]) + ":" + kShort[std::clamp(state.track[track], 0, 3)]);
  }
  StateLines lines;
  for (const auto& part : {first, second}) {
    std::vector<std::string> rows = flow(part, width);
    lines.rows.insert(lines.rows.end(), rows.begin(), rows.end());
  }
  lines.firstStatusRow = lines.rows.size();
  std::string timeout;
  if (state.keyTimeout > 0) {
    // Tenths of a second, rounded up: the last frame of the wait is not 0.0.
    int tenths = static_cast<int>((state.keyTimeout * 10 + 59) / 60);
    timeout = joined("keys wait " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s");
  }
  // The message's own words break anywhere.
  std::vector<std::string> rows = flow({timeout, joined(beat), status}, width);
  if (rows.empty()) rows.emplace_back();
  lines.rows.insert(lines.rows.end(), rows.begin(), rows.end());
  return lines;
}

std::vector<uint8_t> renderStateStrip(const StateLines& lines, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  fill(rgba, {16, 16, 28, 255});
  for (std::size_t row = 0; row < lines.rows.size(); row++) {
    Colour colour = row >= lines.firstStatusRow ? Colour{255, 216, 96, 255} : Colour{220, 230, 240, 255};
    drawText(rgba, width, height, 0, static_cast<int>(row) * 8, lines.rows[row], colour);
  }
  return rgba;
}

}  // namespace pixitone
