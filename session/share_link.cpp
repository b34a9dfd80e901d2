/*
 * Packs a session's events into a short run of variable-length numbers and turns such bytes back
 * into script text. Both directions keep the same running state, the last frame and the last
 * touched point, and must update it at the same moments, since the numbers are differences from
 * it. Unpacking checks each value before narrowing it, and reports bad input as a ScriptError with
 * the byte position reached.
 */
#include "share_link.h"

#include "session.h"

namespace pixitone {

namespace {

constexpr uint8_t kFormat = 1;

// Each event starts with one number: the frames since the event before,
// then its kind, then whether a scanline follows.
constexpr int kKindBits = 3;

// Seven bits go in a byte, lowest first, and the high bit says that more follow: 300 becomes 0xAC
// 0x02.
void putNumber(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// The sign goes in the lowest bit so that small moves stay short either way: 3 becomes 6 and -3
// becomes 5. Adding 1 before negating keeps the smallest int64_t from overflowing.
void putSigned(std::vector<uint8_t>& out, int64_t value) {
  putNumber(out, value < 0 ? (static_cast<uint64_t>(-(value + 1)) << 1) | 1 : static_cast<uint64_t>(value) << 1);
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool atEnd() const { return at_ == bytes_.size(); }
  uint64_t number() {
    uint64_t value = 0;
    // The shifts run from 0 to 63, so a number has at most ten bytes; a tenth that still asks for
    // more is refused.
    for (int shift = 0; shift < 64; shift += 7) {
      if (atEnd()) fail("it ends inside a number");
      uint8_t byte = bytes_[at_++];
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return value;
    }
    fail("a number is too long");
  }
  int64_t signedNumber() {
    uint64_t value = number();
    // Undoes putSigned(): 5 has its low bit set, so it gives -2 - 1 = -3.
    return value & 1 ? -static_cast<int64_t>(value >> 1) - 1 : static_cast<int64_t>(value >> 1);
  }
  [[noreturn]] void fail(const std::string& why) const {
    throw ScriptError("byte " + std::to_string(at_) + ": " + why);
  }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<uint8_t> packSession(const std::vector<ScriptEvent>& events, uint32_t frames) {
  std::vector<uint8_t> out;
  out.push_back(kFormat);
  putNumber(out, frames);
  putNumber(out, events.size());
  uint32_t frame = 0;
  int x = 0;
  int y = 0;
  for (const ScriptEvent& event : events) {
    // Two frames on, kind number 3 and a scanline give (2 << 4) | (3 << 1) | 1 = 39. Up to 7
    // frames on, the head fits one byte. The subtraction is unsigned, so events must come in frame
    // order, and a kind number must fit in kKindBits.
    uint64_t head = (static_cast<uint64_t>(event.frame - frame) << (kKindBits + 1)) |
                    (static_cast<uint64_t>(event.kind) << 1) | (event.scanline != 0 ? 1 : 0);
    putNumber(out, head);
    // Scanline 0 is told by the head's low bit alone and takes no byte.
    if (event.scanline != 0) putNumber(out, static_cast<uint64_t>(event.scanline));
    if (event.kind == ScriptEvent::Kind::Touch) {
      putSigned(out, event.x - x);
      putSigned(out, event.y - y);
      x = event.x;
      y = event.y;
    } else if (event.kind == ScriptEvent::Kind::Down || event.kind == ScriptEvent::Kind::Up) {
      putNumber(out, event.buttons);
    }
    frame = event.frame;
  }
  return out;
}

std::string unpackSession(std::span<const uint8_t> bytes) {
  Reader reader(bytes);
  if (reader.atEnd()) reader.fail("there is nothing in it");
  if (reader.number() != kFormat) reader.fail("it is of an unknown format");
  uint64_t frames = reader.number();
  uint64_t count = reader.number();
  if (frames > kMaxRunFrames) reader.fail("its frame count is out of range");
  // Every event takes a byte at least.
  if (count > bytes.size()) reader.fail("it claims more events than it holds");
  std::string text = sessionHeader(static_cast<uint32_t>(frames));
  uint64_t frame = 0;
  int64_t x = 0;
  int64_t y = 0;
  for (uint64_t index = 0; index < count; index++) {
    uint64_t head = reader.number();
    // The step is below 2^60 and the sum is checked on each round, so it cannot wrap.
    frame += head >> (kKindBits + 1);
    if (frame > kMaxRunFrames) reader.fail("an event's frame is out of range");
    // Three bits can hold numbers past the last kind, so the range is checked before the cast to
    // the enum.
    auto kindNumber = (head >> 1) & ((1u << kKindBits) - 1);
    if (kindNumber > static_cast<uint64_t>(ScriptEvent::Kind::LidOpen)) reader.fail("an event is of no known kind");
    ScriptEvent event;
    event.frame = static_cast<uint32_t>(frame);
    event.kind = static_cast<ScriptEvent::Kind>(kindNumber);
    if (head & 1) {
      uint64_t scanline = reader.number();
      if (scanline > static_cast<uint64_t>(kLastScanline)) reader.fail("a scanline is out of range");
      event.scanline = static_cast<int>(scanline);
    }
    if (event.kind == ScriptEvent::Kind::Touch) {
      int64_t dx = reader.signedNumber();
      int64_t dy = reader.signedNumber();
      // The script reader checks the screen's bounds; this keeps the sums
      // small: a move is refused before it is added (a number's largest
      // would overflow the sum).
      auto far = [](int64_t move) { return move < -0x10000 || move > 0x10000; };
      if (far(dx) || far(dy)) reader.fail("a touch is off the screen");
      x += dx;
      y += dy;
      if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) reader.fail("a touch is off the screen");
      event.x = static_cast<int>(x);
      event.y = static_cast<int>(y);
    } else if (event.kind == ScriptEvent::Kind::Down || event.kind == ScriptEvent::Kind::Up) {
      uint64_t buttons = reader.number();
      // Only the low twelve bits may be set, and at least one must be.
      if (buttons == 0 || buttons > 0x0FFF) reader.fail("an event has no known buttons");
      event.buttons = static_cast<uint16_t>(buttons);
    }
    text += formatEvent(event) + "\n";
  }
  // The event count has to use up the bytes exactly.
  if (!reader.atEnd()) reader.fail("there are bytes after its last event");
  return text;
}

}  // namespace pixitone
