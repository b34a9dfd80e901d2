// Text from outside (a file's bytes, a file's name, a word typed on the
// command line) as a message may show it: every message that quotes such
// text passes it through printable(), so that a terminal never receives a
// control byte or an escape sequence from a hostile file, and a megabyte
// word shows as its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pixitone {

// How much of a word from a file a message shows, and how much of a path.
inline constexpr std::size_t kShownBytes = 48;
inline constexpr std::size_t kShownPathBytes = 1024;

namespace detail {

// The length of the UTF-8 sequence at text[at] if it is well formed and
// names a character that is safe to show, else 0. Unsafe: the C1 controls
// (U+0080 to U+009F, which terminals read as escape sequences), and the
// invisible format characters that reorder or hide text (bidirectional
// overrides and isolates, zero-width characters, line and paragraph
// separators, the byte order mark).
inline std::size_t safeSequence(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  unsigned char lead = byte(at);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  uint32_t code = lead & (0x7F >> length);
  for (std::size_t index = 1; index < length; index++) {
    if ((byte(at + index) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + index) & 0x3F);
  }
  static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  bool hidden = code <= 0x9F || (code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
                (code >= 0x2060 && code <= 0x2069) || code == 0xFEFF;
  return hidden ? 0 : length;
}

}  // namespace detail

// Shows printable ASCII and well-formed, visible UTF-8 as it is; a
// backslash as \\, NUL, tab, CR and LF as \0 \t \r \n, and every other byte
// (control bytes, DEL, bytes of broken or unsafe UTF-8) as \xHH. Past the
// first `shown` bytes the rest is left out, with the whole length said.
inline std::string printable(std::string_view text, std::size_t shown = kShownBytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string_view kept = text.substr(0, shown);
  std::string result;
  result.reserve(kept.size());
  for (std::size_t at = 0; at < kept.size();) {
    auto byte = static_cast<unsigned char>(kept[at]);
    if (byte >= 0x80) {
      if (std::size_t length = detail::safeSequence(kept, at); length > 0) {
        result.append(kept.substr(at, length));
        at += length;
        continue;
      }
      // The whole sequence of an unsafe character is escaped, not only its
      // first byte.
      std::size_t end = at + 1;
      while (end < kept.size() && end - at < 4 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80 &&
             byte >= 0xC0)
        end++;
      for (; at < end; at++) {
        auto part = static_cast<unsigned char>(kept[at]);
        result += "\\x";
        result += kHex[part >> 4];
        result += kHex[part & 15];
      }
      continue;
    }
    at++;
    switch (byte) {
      case 0:
        result += "\\0";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\\':
        result += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          result += "\\x";
          result += kHex[byte >> 4];
          result += kHex[byte & 15];
        } else {
          result += static_cast<char>(byte);
        }
    }
  }
  if (text.size() > shown) result += "... (" + std::to_string(text.size()) + " bytes)";
  return result;
}

// A file's name in a message.
inline std::string printablePath(std::string_view path) { return printable(path, kShownPathBytes); }

}  // namespace pixitone
