/*
 * Turns script text into an ordered list of events and plays that list back onto an input state.
 * Loading reads the whole file within a size limit, then parses it line by line, and the first bad
 * line ends the load with a ScriptError. Playback only walks forward: the caller keeps the
 * position in the list and the current state, and hands both back on each call with frames that
 * don't go back. Formatting an event is the reverse path and shares the button table with the
 * parser.
 */
#include "input_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace pixitone {

namespace {

// formatEvent writes names in this order, so moving an entry changes the text of recorded
// sessions.
constexpr std::array<std::pair<const char*, uint16_t>, 12> kButtons = {{
    {"A", host::kButtonA},
    {"B", host::kButtonB},
    {"SELECT", host::kButtonSelect},
    {"START", host::kButtonStart},
    {"RIGHT", host::kButtonRight},
    {"LEFT", host::kButtonLeft},
    {"UP", host::kButtonUp},
    {"DOWN", host::kButtonDown},
    {"R", host::kButtonR},
    {"L", host::kButtonL},
    {"X", host::kButtonX},
    {"Y", host::kButtonY},
}};

enum class Number { Ok, OutOfRange, NotANumber };

// A decimal integer, optionally negative; digits that overflow are out of
// range, not "not a number".
Number parseInteger(std::string_view word, long long& value) {
  // The end is checked before the error, so "12x" is not a number however many digits come first.
  // An empty word passes that check, having nothing left over, and is caught by the last one. A
  // leading "+" is refused. On overflow `value` keeps what the caller put there, so callers must
  // test the result as well as the value.
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (end != word.data() + word.size()) return Number::NotANumber;
  if (error == std::errc::result_out_of_range) return Number::OutOfRange;
  if (error != std::errc()) return Number::NotANumber;
  return Number::Ok;
}

std::string quoted(std::string_view word) { return "\"" + printable(word) + "\""; }

// The most words a line can have: FRAME, ACTION and every button named
// twice.
constexpr std::size_t kMaxWords = 26;

// CR and LF are absent because parseScript has already cut the text at them.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

}  // namespace

// The match is exact, case included: "a" is not a button.
std::optional<uint16_t> buttonFromName(const std::string& name) {
  for (const auto& [buttonText, bit] : kButtons) {
    if (name == buttonText) return bit;
  }
  return std::nullopt;
}

// The whole word must equal one entry; a word that matches none gives "?".
std::string buttonName(uint16_t button) {
  for (const auto& [buttonText, bit] : kButtons) {
    if (button == bit) return buttonText;
  }
  return "?";
}

// The last event has the highest frame only because parseScript refuses frames that go back. A
// list filled in another way must keep that order.
std::optional<uint32_t> InputScript::lastFrame() const {
  if (events.empty()) return std::nullopt;
  return events.back().frame;
}

// No parsed event has a scanline above kLastScanline, so this takes in the whole frame.
host::InputState InputScript::apply(uint32_t frame, host::InputState state, std::size_t& nextEvent) const {
  return applyAt(frame, kLastScanline, state, nextEvent);
}

// Looks at one event and leaves the position alone. Calling applyAt with the scanline returned
// here moves past that event, so the two can be alternated until this gives nothing. An event
// still pending from an earlier frame also gives nothing.
std::optional<int> InputScript::nextScanline(uint32_t frame, std::size_t nextEvent) const {
  if (nextEvent >= events.size() || events[nextEvent].frame != frame) return std::nullopt;
  return events[nextEvent].scanline;
}

host::InputState InputScript::applyAt(uint32_t frame, int scanline, host::InputState state,
                                      std::size_t& nextEvent) const {
  // Events of earlier frames are taken too, so a caller that skips frames catches up. With the
  // next event at 150:57, a call for frame 150, scanline 56 stops before it and one for scanline
  // 57 applies it.
  while (nextEvent < events.size() && (events[nextEvent].frame < frame ||
                                       (events[nextEvent].frame == frame && events[nextEvent].scanline <= scanline))) {
    // The position moves as the event is taken, so no event is applied twice. Events are changes,
    // not full states: the result must be passed in again next time.
    const ScriptEvent& event = events[nextEvent++];
    switch (event.kind) {
      case ScriptEvent::Kind::Touch:
        // A touch while the stylus is down is a move; both set the same fields.
        state.touching = true;
        state.touchX = event.x;
        state.touchY = event.y;
        break;
      case ScriptEvent::Kind::Lift:
        // The last position stays in touchX and touchY.
        state.touching = false;
        break;
      case ScriptEvent::Kind::Down:
        state.buttons = static_cast<uint16_t>(state.buttons | event.buttons);
        break;
      case ScriptEvent::Kind::Up:
        state.buttons = static_cast<uint16_t>(state.buttons & ~event.buttons);
        break;
      case ScriptEvent::Kind::LidClose:
        state.lidClosed = true;
        break;
      case ScriptEvent::Kind::LidOpen:
        state.lidClosed = false;
        break;
    }
  }
  return state;
}

InputScript parseScript(const std::string& text, const std::string& name) {
  InputScript script;
  script.name = name;
  // The words below are views into `text`; events hold only numbers, so nothing points into it
  // after the return.
  std::string_view rest(text);
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  // At most one event a line: reserving that keeps a large script from
  // doubling the event list's memory as it grows.
  auto lineFeeds = std::count(rest.begin(), rest.end(), '\n');
  // A CR LF file has equally many of both, hence the larger count and not the sum. The one added
  // is for a last line without an ending. Mixed endings can exceed this, and then the list just
  // grows.
  auto returns = std::count(rest.begin(), rest.end(), '\r');
  script.events.reserve(static_cast<std::size_t>(std::max(lineFeeds, returns) + 1));
  int lineNumber = 0;
  uint32_t previousFrame = 0;
  int previousScanline = 0;
  while (!rest.empty()) {
    // A line ends at LF, CR LF or a lone CR.
    std::size_t end = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
      rest = {};
    } else {
      std::size_t next = end + 1;
      // CR LF is passed as one ending; otherwise it would count as two lines and the numbers in
      // messages would be off.
      if (rest[end] == '\r' && next < rest.size() && rest[next] == '\n') next++;
      rest.remove_prefix(next);
    }
    // Blank and comment lines are counted as well, so that messages match an editor's numbering.
    lineNumber++;
    // Always throws, so code after a failed check may rely on what was checked.
    auto fail = [&](const std::string& message) {
      throw ScriptError(printablePath(name) + ":" + std::to_string(lineNumber) + ": " + message);
    };
    // The comment starts even inside a word: "down A#B" reads as "down A".
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::array<std::string_view, kMaxWords> words;
    std::size_t count = 0;
    for (std::size_t at = 0; at < line.size();) {
      if (isBlank(line[at])) {
        at++;
        continue;
      }
      std::size_t wordEnd = at;
      while (wordEnd < line.size() && !isBlank(line[wordEnd])) wordEnd++;
      // Tested before the store: the 26th word fits, the 27th would land past the array.
      if (count == words.size()) fail("too many words (a line has at most " + std::to_string(kMaxWords) + ")");
      words[count++] = line.substr(at, wordEnd - at);
      at = wordEnd;
    }
    if (count == 0) continue;
    if (count < 2) fail("expected FRAME ACTION, got " + quoted(words[0]));
    // Call only with count above `expected`, or the subtraction wraps. For "10 touch 1 2 3" count
    // is 5 and expected 4: "one word too many", quoting "3".
    auto tooMany = [&](std::size_t expected, const std::string& what) {
      std::size_t extra = count - expected;
      fail(what + ": " + (extra == 1 ? std::string("one word") : std::to_string(extra) + " words") + " too many (" +
           quoted(words[expected]) + ")");
    };

    std::string_view frameWord = words[0];
    std::optional<std::string_view> lineWord;
    // Splits at the first colon. "150:" leaves an empty but present scanline word, which is
    // refused as not a number, and so is the "2:3" of "1:2:3".
    if (auto colon = frameWord.find(':'); colon != std::string_view::npos) {
      lineWord = frameWord.substr(colon + 1);
      frameWord = frameWord.substr(0, colon);
    }
    long long frame = 0;
    Number frameNumber = parseInteger(frameWord, frame);
    if (frameNumber == Number::NotANumber) fail("frame " + quoted(frameWord) + " is not a number");
    // An overflowing number leaves `frame` at 0, which would pass the range test, so its result is
    // tested too.
    if (frameNumber == Number::OutOfRange || frame < 0 || frame > kLastEventFrame) {
      fail("frame " + printable(frameWord) + " is out of range (0 to " + std::to_string(kLastEventFrame) + ")");
    }
    long long scanline = 0;
    if (lineWord) {
      Number scanlineNumber = parseInteger(*lineWord, scanline);
      if (scanlineNumber == Number::NotANumber) {
        fail("line " + quoted(*lineWord) + " of frame " + printable(frameWord) + " is not a number");
      }
      if (scanlineNumber == Number::OutOfRange || scanline < 0 || scanline > kLastScanline) {
        fail("line " + printable(*lineWord) + " is out of range (0 to " + std::to_string(kLastScanline) + ")");
      }
    }
    // Equal positions are allowed and keep the script's order. A missing scanline counts as 0, so
    // "150 lift" after "150:57 touch 60 150" goes back and is refused.
    if (static_cast<uint32_t>(frame) < previousFrame ||
        (static_cast<uint32_t>(frame) == previousFrame && scanline < previousScanline)) {
      std::string previous = std::to_string(previousFrame);
      if (previousScanline != 0 || lineWord) previous += ":" + std::to_string(previousScanline);
      fail("frame " + printable(words[0]) + " comes before frame " + previous);
    }
    ScriptEvent event;
    event.frame = static_cast<uint32_t>(frame);
    event.scanline = static_cast<int>(scanline);
    event.line = lineNumber;
    previousFrame = event.frame;
    previousScanline = event.scanline;
    std::string_view action = words[1];
    if (action == "touch") {
      if (count < 4) fail("touch needs X and Y");
      if (count > 4) tooMany(4, "touch takes X and Y");
      long long x = 0, y = 0;
      Number xNumber = parseInteger(words[2], x), yNumber = parseInteger(words[3], y);
      if (xNumber == Number::NotANumber || yNumber == Number::NotANumber) {
        fail("touch coordinates must be whole numbers, got " + quoted(words[2]) + " " + quoted(words[3]));
      }
      if (xNumber == Number::OutOfRange || yNumber == Number::OutOfRange || x < 0 || x > 255 || y < 0 || y > 191) {
        fail("touch " + printable(words[2]) + " " + printable(words[3]) + " is outside the 256x192 screen");
      }
      event.kind = ScriptEvent::Kind::Touch;
      event.x = static_cast<int>(x);
      event.y = static_cast<int>(y);
    } else if (action == "lift") {
      if (count != 2) fail("lift takes no arguments, got " + quoted(words[2]));
      event.kind = ScriptEvent::Kind::Lift;
    } else if (action == "down" || action == "up") {
      if (count < 3) fail(std::string(action) + " needs at least one button");
      event.kind = action == "down" ? ScriptEvent::Kind::Down : ScriptEvent::Kind::Up;
      // Bits are merged, so a button named twice does no harm.
      for (std::size_t i = 2; i < count; i++) {
        auto button = buttonFromName(std::string(words[i]));
        if (!button) fail("unknown button " + quoted(words[i]) + " (A B X Y L R UP DOWN LEFT RIGHT START SELECT)");
        event.buttons = static_cast<uint16_t>(event.buttons | *button);
      }
    } else if (action == "lid") {
      // The count is tested first, so words[2] is read only when the line has it.
      if (count < 3 || (words[2] != "close" && words[2] != "open")) fail("lid needs \"close\" or \"open\"");
      if (count > 3) tooMany(3, "lid takes close or open");
      event.kind = words[2] == "close" ? ScriptEvent::Kind::LidClose : ScriptEvent::Kind::LidOpen;
    } else {
      fail("unknown action " + quoted(action) + " (touch, lift, down, up, lid)");
    }
    script.events.push_back(event);
  }
  return script;
}

namespace {

std::string describeSize(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string tooLarge(const std::string& name, uint64_t bytes, std::size_t allowed) {
  return printablePath(name) + ": cannot read the script: it has " + std::to_string(bytes) + " bytes, more than the " +
         describeSize(allowed) + " a script may have";
}

}  // namespace

// A file of exactly the limit is accepted. `start` must hold at least the whole session header, or
// the smaller limit applies.
std::optional<std::string> scriptSizeError(const std::string& name, uint64_t bytes, std::string_view start) {
  std::size_t allowed = start.starts_with(kSessionHeader) ? kMaxSessionBytes : kMaxScriptBytes;
  if (bytes <= allowed) return std::nullopt;
  return tooLarge(name, bytes, allowed);
}

std::string readScriptFile(const std::string& path, std::size_t limit, std::size_t sessionLimit) {
  auto fail = [&](const std::string& why) -> void {
    throw ScriptError(printablePath(path) + ": cannot read the script: " + why);
  };
  // Opening a FIFO waits for its writer; a signal the program catches
  // (SIGINT, SIGTERM) interrupts that wait, or a read, and stops the load.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(errno == EINTR ? "interrupted" : std::strerror(errno));
  // Closes the descriptor on every way out, including the throws below. It is made after the check
  // above, so it never holds a failed open's -1.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status;
  if (::fstat(fd, &status) != 0) fail(std::strerror(errno));
  if (S_ISDIR(status.st_mode)) fail("it is a directory");
  std::string text;
  // A session file may be larger than other scripts.
  auto limitFor = [&](std::string_view start) {
    // With sessionLimit left at 0, the header changes nothing and `limit` holds for all files.
    return sessionLimit > limit && start.starts_with(kSessionHeader) ? sessionLimit : limit;
  };
  if (S_ISREG(status.st_mode)) {
    char start[kSessionHeader.size()] = {};
    // pread leaves the file position alone, so the loop below still reads from the first byte. If
    // it fails, the start counts as empty and the plain limit applies.
    ssize_t got = ::pread(fd, start, sizeof start, 0);
    std::size_t allowed = limitFor(std::string_view(start, got > 0 ? static_cast<std::size_t>(got) : 0));
    // Refused before the reserve, so an oversized file costs no memory.
    if (static_cast<uint64_t>(status.st_size) > allowed) throw ScriptError(tooLarge(path, status.st_size, allowed));
    text.reserve(static_cast<std::size_t>(status.st_size));
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) fail(errno == EINTR ? "interrupted" : std::strerror(errno));
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Worked out again after each read, as a pipe may deliver the header in pieces. This also
    // stops a regular file that grew after its size was taken, at most one buffer past the limit.
    std::size_t allowed = limitFor(text);
    if (text.size() > allowed) fail("more than the " + describeSize(allowed) + " a script may have");
  }
  return text;
}

InputScript loadScript(const std::string& path) {
  return parseScript(readScriptFile(path, kMaxScriptBytes, kMaxSessionBytes), path);
}

// Gives a line that parseScript reads back as the same input, provided a button event has at least
// one button.
std::string formatEvent(const ScriptEvent& event) {
  std::string text = std::to_string(event.frame);
  if (event.scanline != 0) text += ":" + std::to_string(event.scanline);
  text += " ";
  switch (event.kind) {
    case ScriptEvent::Kind::Touch:
      return text + "touch " + std::to_string(event.x) + " " + std::to_string(event.y);
    case ScriptEvent::Kind::Lift:
      return text + "lift";
    case ScriptEvent::Kind::Down:
    case ScriptEvent::Kind::Up: {
      text += event.kind == ScriptEvent::Kind::Down ? "down" : "up";
      // Names come out in table order, whatever order the script had: "200 down Y A" returns as
      // "200 down A Y".
      for (const auto& [buttonText, bit] : kButtons) {
        if (event.buttons & bit) text += std::string(" ") + buttonText;
      }
      return text;
    }
    case ScriptEvent::Kind::LidClose:
      return text + "lid close";
    case ScriptEvent::Kind::LidOpen:
      return text + "lid open";
  }
  return text;
}

}  // namespace pixitone
