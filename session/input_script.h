// The input script: one event per line, "FRAME ACTION ARGS" or
// "FRAME:LINE ACTION ARGS", frames counted from power-on, lines (scanlines,
// 0 to 262, 0 when left out) within the frame; an event is in effect from
// that scanline of that frame, and frames and lines never go back. '#'
// starts a comment.
//
//   120 touch 45 150     stylus down at lower-screen pixel (45, 150)
//   150:57 touch 60 150  moved, from scanline 57 of frame 150
//   180 lift             stylus up
//   200 down Y A         buttons pressed (A B X Y L R UP DOWN LEFT RIGHT START SELECT)
//   260 up Y A           buttons released
//   300 lid close        lid closed (lid open opens it)
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "input_state.h"
#include "keys.h"
#include "printable_text.h"

namespace pixitone {

struct ScriptEvent {
  enum class Kind { Touch, Lift, Down, Up, LidClose, LidOpen };
  uint32_t frame = 0;
  Kind kind = Kind::Lift;
  int x = 0;
  int y = 0;
  uint16_t buttons = 0;
  int scanline = 0;  // 0 to kLastScanline
  int line = 0;      // the script's line it was read from
};

// The same input to the machine, whichever line each was read from.
inline bool sameInput(const ScriptEvent& a, const ScriptEvent& b) {
  return a.frame == b.frame && a.kind == b.kind && a.x == b.x && a.y == b.y && a.buttons == b.buttons &&
         a.scanline == b.scanline;
}
inline bool sameInput(const std::vector<ScriptEvent>& a, const std::vector<ScriptEvent>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](const ScriptEvent& x, const ScriptEvent& y) { return sameInput(x, y); });
}

constexpr int kLastScanline = 262;

// A run has at most 2^31 - 1 frames; by default it goes on for 60 frames
// after the last event, so an event's frame is at most kLastEventFrame.
constexpr uint32_t kMaxRunFrames = 0x7FFFFFFF;
constexpr uint32_t kFramesAfterLastEvent = 60;
constexpr uint32_t kLastEventFrame = kMaxRunFrames - kFramesAfterLastEvent;
// The largest script file read (64 MiB).
constexpr std::size_t kMaxScriptBytes = 64u << 20;
// A session the player wrote (its first line starts with kSessionHeader)
// may be larger: a day of continuous dragging (a move a frame, about 110 MB)
// fits twice over.
constexpr std::size_t kMaxSessionBytes = 256u << 20;
constexpr std::string_view kSessionHeader = "# pixitone session: ";

struct InputScript {
  std::string name;  // the file name, or what the caller called the text
  std::vector<ScriptEvent> events;
  // The frame of the last event, or nothing for a script without events.
  std::optional<uint32_t> lastFrame() const;
  // The input in effect during a frame, given the input of the frame before:
  // every event up to the frame's end (for callers that run whole frames).
  host::InputState apply(uint32_t frame, host::InputState state, std::size_t& nextEvent) const;
  // The input in effect from a scanline of a frame: every event up to there.
  host::InputState applyAt(uint32_t frame, int scanline, host::InputState state, std::size_t& nextEvent) const;
  // The scanline of the next event when it lies in `frame`, else nothing.
  std::optional<int> nextScanline(uint32_t frame, std::size_t nextEvent) const;
};

// A script that cannot be used; what() is "NAME:LINE: what is wrong", or
// "NAME: what is wrong" when the file cannot be read at all.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lines end with LF, CR LF or a lone CR; a leading UTF-8 byte order mark
// is skipped. Control bytes in messages are shown escaped (\0, \t, \x01).
InputScript parseScript(const std::string& text, const std::string& name);
// Reads at most kMaxScriptBytes, or kMaxSessionBytes of a session file (a
// regular file by its size; a pipe or a
// device until its end) and parses it.
InputScript loadScript(const std::string& path);
// The text of a script file of at most `limit` bytes (`sessionLimit` for a
// session file, if larger); throws ScriptError.
std::string readScriptFile(const std::string& path, std::size_t limit, std::size_t sessionLimit = 0);
// Why loadScript would refuse a file of `bytes` bytes that starts with
// `start` ("NAME: cannot read the script: it has ... bytes, more than the
// 64 MiB a script may have"), or nothing: for front ends that hold the
// text before it reaches readScriptFile.
std::optional<std::string> scriptSizeError(const std::string& name, uint64_t bytes, std::string_view start);

// Button names as the script spells them, in held-button bit order.
std::optional<uint16_t> buttonFromName(const std::string& name);
std::string buttonName(uint16_t button);
// Renders events back to the script format (used when recording a session).
std::string formatEvent(const ScriptEvent& event);

}  // namespace pixitone
