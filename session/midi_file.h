// Standard MIDI Files read back for a melody (the writer is
// midi_file_writer.h). The reader checks every length against the bytes it
// has and refuses a file that is not one, saying why and where.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi_file_writer.h"

namespace pixitone::midi {

// What the reader keeps of a track: channel messages and tempo changes.
struct FileEvent {
  uint64_t tick = 0;
  uint8_t status = 0;  // 0x80 to 0xEF; 0xFF for a tempo change
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint32_t tempo = 0;  // microseconds a beat, for a tempo change
};

struct MidiFile {
  int format = 0;
  uint16_t division = 0;  // ticks a beat; bit 15 set: SMPTE frames and ticks a frame
  std::vector<std::vector<FileEvent>> tracks;
};

class MidiFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest file read (2 MiB, far more than a melody needs).
constexpr std::size_t kMaxMidiFileBytes = 2u << 20;
// Parses a whole file; throws MidiFileError "offset N: what is wrong".
MidiFile parseMidiFile(std::span<const uint8_t> bytes);
// Reads and parses; throws MidiFileError "PATH: ...".
MidiFile loadMidiFile(const std::string& path);

// Seconds from the file's start of each tick, with the tempo changes of
// every track (format 0 and 1 keep them in one tempo map).
class TempoMap {
 public:
  explicit TempoMap(const MidiFile& file);
  double seconds(uint64_t tick) const;

 private:
  struct Change {
    uint64_t tick;
    double seconds;
    uint32_t tempo;
  };
  double secondsPerTick_ = 0;  // SMPTE division; 0: tempo based
  uint16_t ticksPerBeat_ = 0;
  std::vector<Change> changes_;
};

}  // namespace pixitone::midi
