/*
 * Decodes a Standard MIDI File into channel messages and tempo changes per track, and converts
 * their ticks to seconds. loadMidiFile passes the bytes it read to parseMidiFile, which walks the
 * header and chunks with one Reader and gives each MTrk chunk to parseTrack, where a second Reader
 * is confined to that chunk. Malformed input leaves by MidiFileError, so a caller gets a whole
 * MidiFile or none. TempoMap relies on the parser having refused divisions that would make it
 * divide by zero.
 */
#include "midi_file.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "bounded_file.h"
#include "machine.h"
#include "printable_text.h"
#include "run_error.h"

namespace pixitone::midi {

namespace {

// A cursor over bytes it does not own, which must outlive it and the spans take returns. byte and
// skip check before they move, so offset_ never passes the end.
class Reader {
 public:
  // `base`: where the bytes lie in the file, for messages.
  explicit Reader(std::span<const uint8_t> bytes, std::size_t base = 0) : bytes_(bytes), base_(base) {}
  std::size_t offset() const { return offset_; }
  std::size_t left() const { return bytes_.size() - offset_; }
  // `at` counts within this reader's span and base_ makes it a position in the file: byte 5 of a
  // track whose data starts at 22 is reported as offset 27.
  [[noreturn]] void fail(const std::string& what, std::size_t at) const {
    throw MidiFileError("offset " + std::to_string(base_ + at) + ": " + what);
  }
  uint8_t byte(const char* what) {
    if (offset_ >= bytes_.size()) fail(std::string("the file ends inside ") + what, offset_);
    return bytes_[offset_++];
  }
  uint32_t big(int count, const char* what) {
    uint32_t value = 0;
    for (int index = 0; index < count; index++) value = value << 8 | byte(what);
    return value;
  }
  // Seven bits a byte, high group first, a set top bit meaning that more follow: 0x81 0x48 gives 1
  // * 128 + 72 = 200. A fourth byte with its top bit still set fails, reported at the number's
  // first byte.
  uint32_t variable(const char* what) {
    std::size_t at = offset_;
    uint32_t value = 0;
    for (int count = 0; count < 4; count++) {
      uint8_t next = byte(what);
      value = value << 7 | (next & 0x7F);
      if (!(next & 0x80)) return value;
    }
    fail(std::string("a variable-length number longer than four bytes in ") + what, at);
  }
  void skip(std::size_t count, const char* what) {
    // Comparing with what is left, instead of adding count to offset_, cannot overflow whatever
    // length is declared.
    if (count > left()) {
      fail(std::string(what) + " of " + std::to_string(count) + " bytes is longer than the " + std::to_string(left()) +
               " left",
           offset_);
    }
    offset_ += count;
  }
  std::span<const uint8_t> take(std::size_t count, const char* what) {
    std::size_t at = offset_;
    skip(count, what);
    return bytes_.subspan(at, count);
  }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t base_;
  std::size_t offset_ = 0;
};

// The data bytes of a channel message by its status.
int dataBytes(uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2; }

std::vector<FileEvent> parseTrack(std::span<const uint8_t> chunk, std::size_t base) {
  std::vector<FileEvent> events;
  Reader reader(chunk, base);
  uint64_t tick = 0;
  uint8_t running = 0;
  bool ended = false;
  while (reader.left() > 0 && !ended) {
    tick += reader.variable("an event's time");
    std::size_t at = reader.offset();
    uint8_t status = reader.byte("an event");
    if (status < 0xF0) {
      FileEvent event;
      event.tick = tick;
      if (status < 0x80) {
        // Running status: the byte read is the message's first data byte.
        if (running == 0) {
          reader.fail("running status with no status before it (at a track's start or after a meta or system event)",
                      at);
        }
        // After 90 3C 40, an event of just 3E 40 is another note-on: status 0x90 comes from
        // running, data1 is 0x3E and only data2 is still to be read.
        event.status = running;
        event.data1 = status;
      } else {
        event.status = running = status;
        event.data1 = reader.byte("a channel message");
      }
      if (dataBytes(event.status) == 2) event.data2 = reader.byte("a channel message");
      // data2 is still 0 for messages with one data byte, so one test serves both lengths. Keeping
      // data1 below 128 lets importMelody index its tables by note.
      if ((event.data1 | event.data2) & 0x80) reader.fail("a channel message's data byte with its top bit set", at);
      events.push_back(event);
      continue;
    }
    running = 0;  // meta and system events cancel running status
    if (status == 0xFF) {
      uint8_t type = reader.byte("a meta event");
      uint32_t length = reader.variable("a meta event's length");
      std::span<const uint8_t> data = reader.take(length, "a meta event");
      if (type == 0x2F) ended = true;
      if (type == 0x51) {
        if (length != 3) reader.fail("a tempo change of " + std::to_string(length) + " bytes (it has 3)", at);
        uint32_t tempo = static_cast<uint32_t>(data[0]) << 16 | static_cast<uint32_t>(data[1]) << 8 | data[2];
        if (tempo == 0) reader.fail("a tempo of 0 microseconds a beat", at);
        FileEvent event;
        event.tick = tick;
        // 0xFF marks a tempo change for TempoMap; channel messages stay below 0xF0, so the two
        // cannot be confused.
        event.status = 0xFF;
        event.tempo = tempo;
        events.push_back(event);
      }
    } else if (status == 0xF0 || status == 0xF7) {
      reader.skip(reader.variable("a system exclusive event's length"), "a system exclusive event");
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      reader.fail(std::string("status byte 0x") + kHex[status >> 4] + kHex[status & 15] + ", which a file cannot have",
                  at);
    }
  }
  // A track that ends without its end-of-track event is taken as it is;
  // bytes after that event are not looked at.
  return events;
}

}  // namespace

MidiFile parseMidiFile(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxMidiFileBytes) {
    throw MidiFileError("the file has " + std::to_string(bytes.size()) + " bytes, more than the " +
                        std::to_string(kMaxMidiFileBytes >> 20) + " MiB a MIDI file may have");
  }
  Reader reader(bytes);
  if (bytes.size() < 14 || std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "MThd") {
    throw MidiFileError("not a Standard MIDI File: it does not start with an MThd header of 14 bytes");
  }
  reader.skip(4, "");
  uint32_t headerLength = reader.big(4, "the header");
  // Keeps headerLength - 6 below from wrapping round; a longer header is accepted and its extra
  // bytes skipped.
  if (headerLength < 6) reader.fail("a header of " + std::to_string(headerLength) + " bytes (it has at least 6)", 4);
  MidiFile file;
  file.format = static_cast<int>(reader.big(2, "the header"));
  uint32_t trackCount = reader.big(2, "the header");
  file.division = static_cast<uint16_t>(reader.big(2, "the header"));
  reader.skip(headerLength - 6, "the header");
  if (file.format > 2) reader.fail("format " + std::to_string(file.format) + " (there are 0, 1 and 2)", 8);
  if (trackCount == 0) reader.fail("a header that declares no tracks", 10);
  if (file.format == 0 && trackCount != 1) {
    reader.fail("format 0 with " + std::to_string(trackCount) + " tracks (it has one)", 10);
  }
  if (file.division == 0) reader.fail("0 ticks a beat", 12);
  if ((file.division & 0x8000) && (file.division & 0xFF) == 0) reader.fail("0 ticks a SMPTE frame", 12);
  if (file.division & 0x8000) {
    // The high byte is the negated frame rate in two's complement: 0xE7 is -25, so 25 frames a
    // second.
    int fps = -static_cast<int8_t>(file.division >> 8);
    if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
      reader.fail(std::to_string(fps) + " SMPTE frames a second (24, 25, 29 or 30)", 12);
    }
  }
  // Only MTrk chunks count towards trackCount, and bytes after the last declared track are not
  // read. Each pass takes at least the 8 bytes of a chunk's header, so the loop ends.
  while (file.tracks.size() < trackCount) {
    if (reader.left() == 0) {
      throw MidiFileError("the header declares " + std::to_string(trackCount) + " tracks, the file has " +
                          std::to_string(file.tracks.size()));
    }
    std::size_t at = reader.offset();
    if (reader.left() < 8) reader.fail("the file ends inside a chunk's header", at);
    std::span<const uint8_t> type = reader.take(4, "a chunk");
    uint32_t length = reader.big(4, "a chunk's header");
    std::string_view name(reinterpret_cast<const char*>(type.data()), 4);
    if (length > reader.left()) {
      reader.fail(std::string(name == "MTrk" ? "a truncated track: " : "a truncated chunk: ") + "it declares " +
                      std::to_string(length) + " bytes and " + std::to_string(reader.left()) + " are left",
                  at);
    }
    std::size_t start = reader.offset();
    std::span<const uint8_t> chunk = reader.take(length, "a chunk");
    if (name == "MTrk") file.tracks.push_back(parseTrack(chunk, start));
    // Chunks of other types are skipped, as readers are meant to.
  }
  return file;
}

MidiFile loadMidiFile(const std::string& path) {
  BoundedRead read = readBoundedFile(path, kMaxMidiFileBytes, "a MIDI file", false);
  if (!read.refusal.empty()) throw MidiFileError(printablePath(path) + ": cannot read the MIDI file: " + read.refusal);
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(read.text.data()), read.text.size());
  // The read error above is thrown outside the try because it already names the path, which would
  // otherwise appear twice.
  try {
    return parseMidiFile(bytes);
  } catch (const MidiFileError& error) {
    throw MidiFileError(printablePath(path) + ": " + error.what());
  }
}

TempoMap::TempoMap(const MidiFile& file) {
  if (file.division & 0x8000) {
    int fps = -static_cast<int8_t>(file.division >> 8);
    // 29 stands for 29.97 frames a second. With 25 frames and 40 ticks a frame there are 1000
    // ticks a second, 0.001 s each; tempo changes play no part.
    double perSecond = (fps == 29 ? 29.97 : fps) * (file.division & 0xFF);
    secondsPerTick_ = 1 / perSecond;
    return;
  }
  ticksPerBeat_ = file.division;
  std::vector<std::pair<uint64_t, uint32_t>> tempos;
  for (const auto& track : file.tracks) {
    for (const FileEvent& event : track) {
      if (event.status == 0xFF) tempos.emplace_back(event.tick, event.tempo);
    }
  }
  // Stable, so that of several changes at one tick the last in track order stays last and wins
  // below.
  std::stable_sort(tempos.begin(), tempos.end(), [](auto& a, auto& b) { return a.first < b.first; });
  // The entry at tick 0 supplies 120 beats a minute until the first change, and guarantees seconds
  // an entry at or before any tick.
  changes_.push_back({0, 0.0, kMicrosecondsPerBeat});
  for (const auto& [tick, tempo] : tempos) {
    const Change& last = changes_.back();
    // The stretch since the last change runs at the old tempo: with 480 ticks a beat and the
    // default tempo, a change at tick 960 comes at 960 * 500000 / 1e6 / 480 = 1 s.
    double at = last.seconds + static_cast<double>(tick - last.tick) * last.tempo / 1e6 / ticksPerBeat_;
    if (tick == last.tick) {
      changes_.back().tempo = tempo;
    } else {
      changes_.push_back({tick, at, tempo});
    }
  }
}

double TempoMap::seconds(uint64_t tick) const {
  if (secondsPerTick_ > 0) return static_cast<double>(tick) * secondsPerTick_;
  // This finds the first change after the tick, so the entry before it is in force; a tick exactly
  // on a change uses that change.
  auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                [](uint64_t value, const Change& change) { return value < change.tick; });
  const Change& change = *(after - 1);
  return change.seconds + static_cast<double>(tick - change.tick) * change.tempo / 1e6 / ticksPerBeat_;
}

}  // namespace pixitone::midi
