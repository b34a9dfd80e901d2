// A picture of a performance: what each sound channel played, time across
// and pitch up, drawn from the command pairs the sound processor received
// and the instrument state observed from them.
//
//   - Pitch: one row of kNoteHeight pixels per semitone from C3 (MIDI 48,
//     the drone's 130 Hz and the lowest live tone) to B7 (MIDI 107, above
//     the highest live tone, 2216 Hz); tones outside are drawn on the edge
//     row. Each C has a line and its name at the left.
//   - One colour per channel: the live tone (8), track A and the drone (9),
//     track B (10), track X (11); the live tone's duty shades it, paler for
//     a narrower pulse.
//   - Under the notes, a lane per track: its recording span (cleared and
//     waiting, then recording) as an outlined bar, its playing span filled.
//   - Under the lanes, time: a mark each second from power-on (fewer when
//     seconds get narrow) and a label every few.
//
// Streamed: memory is bounded by the picture's largest width, whatever the
// run's length. A roll of a whole run starts at kFramesPerColumn frames a
// pixel column (about 30 columns a second) and, each time it fills
// maxColumns, halves the time scale by merging neighbouring columns, so a
// long run ends between maxColumns / 2 and maxColumns columns wide. A
// scrolling roll (the player's) keeps the newest maxColumns columns instead.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fifo_pairs.h"
#include "instrument_state.h"
#include "runner.h"

namespace pixitone {

struct RollImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

struct RollColour {
  uint8_t r, g, b;
  bool operator==(const RollColour&) const = default;
};

class PianoRoll {
 public:
  static constexpr int kFramesPerColumn = 2;
  static constexpr int kDefaultMaxColumns = 4096;
  static constexpr int kLowNote = 48;    // C3
  static constexpr int kHighNote = 107;  // B7
  static constexpr int kNoteHeight = 4;  // pixels a semitone in a picture of a run
  static constexpr int kChannels = 4;    // sound channels 8 to 11
  static constexpr int kFirstChannel = 8;

  enum class Mode { Compress, Scroll };

  // Starts at frame `first` (the frames before it are followed, not drawn).
  // maxColumns is rounded down to an even number, at least 2. A note
  // height of 2 makes a roll short enough for a DS screen's place (178 rows).
  explicit PianoRoll(Mode mode = Mode::Compress, int maxColumns = kDefaultMaxColumns, uint32_t first = 0,
                     int noteHeight = kNoteHeight);

  // After each frame that ran: its pairs and the instrument state after it.
  void frame(uint32_t frame, const std::vector<FifoPair>& pairs, const PixitoneInstrumentState& state);
  // Nothing drawn, starting at `first`; the channels silent as at power-on,
  // or, given the observed state (after frames the roll did not see), the
  // live tone, its duty and the drone as it says.
  void reset(uint32_t first = 0, const PixitoneInstrumentState* state = nullptr);

  RollImage render() const;

  // The layout, for whoever reads the picture. The columns drawn include
  // the one still gathering frames.
  int columns() const { return static_cast<int>(columns_.size()) + (currentFrames_ > 0 ? 1 : 0); }
  int framesPerColumn() const { return framesPerColumn_; }
  // The first frame of the leftmost column drawn.
  uint32_t firstFrame() const { return first_; }
  // The x of the column that holds frame `frame`, or -1 when it is not drawn
  // (yet).
  int xOfFrame(uint32_t frame) const;
  // The top row of a note's band (MIDI note number, clamped to the range).
  int yOfNote(int note) const;
  int noteHeight() const { return noteHeight_; }
  // The top row of a track's lane (0 A, 1 B, 2 X).
  int yOfLane(int track) const;
  int height() const;
  static constexpr int kLaneHeight = 10;
  static constexpr int kLeft = 24;  // the note names' margin
  // A channel's colour (8 to 11) at a duty of `eighths` (1 to 8, as
  // pixitone_state_duty_eighths gives it; 4, a square wave, for the tracks
  // and the drone): full for a square wave, paler as the pulse narrows.
  static RollColour colour(int channel, int eighths = 4);
  static constexpr RollColour kBackground{20, 20, 28};
  // The rest of the picture: the octaves' lines, the labelled seconds'
  // lines, the tracks' lanes, the labels and the marks on the time axis.
  static constexpr RollColour kOctaveLine{52, 52, 66};
  static constexpr RollColour kSecondLine{34, 34, 46};
  static constexpr RollColour kLane{32, 32, 42};
  static constexpr RollColour kText{200, 200, 210};
  static constexpr RollColour kTick{150, 150, 160};
  // The nearest MIDI note of a frequency in hertz.
  static int noteOf(int32_t hz);

  // What one pixel column holds: framesPerColumn() frames of every channel.
  struct Column {
    std::array<uint64_t, kChannels> notes{};  // bit n: note kLowNote + n sounded
    std::array<uint8_t, kChannels> pulse{};   // 1 + the widest pulse that sounded (0-4 eighths), 0 none
    uint8_t recording = 0;                    // bit t: track t was cleared or recording
    uint8_t playing = 0;                      // bit t: track t played
  };
  // The whole columns kept, oldest first, the first from firstFrame(): for
  // a front end that draws the roll itself (the page).
  const std::vector<Column>& wholeColumns() const { return columns_; }
  // Whole columns gathered since the last reset, the ones a scrolling roll
  // dropped included: what is new since a count taken earlier.
  uint64_t columnsGathered() const { return gathered_; }

 private:
  void pair(uint32_t code, uint32_t content);
  void pushColumn();
  void merge();

  Mode mode_;
  int maxColumns_;
  int noteHeight_;
  uint32_t first_ = 0;
  int framesPerColumn_ = kFramesPerColumn;
  // The channels as the sound processor leaves them.
  std::array<int32_t, kChannels> hz_{};
  bool drone_ = false;
  int32_t waveDuty_ = 3;
  // Columns drawn, oldest first (a scrolling roll drops from the front).
  std::vector<Column> columns_;
  Column current_;
  uint32_t currentFrames_ = 0;  // frames gathered into current_
  uint64_t gathered_ = 0;
};

// A run's --roll output: a PNG of the frames from `from` on, written at the
// end.
std::shared_ptr<RunOutput> rollRunOutput(const std::string& path, uint32_t from);

}  // namespace pixitone
