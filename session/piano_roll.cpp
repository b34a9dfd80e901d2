/*
 * Turns a stream of frames into a picture with bounded memory. Each frame's command pairs first
 * update the frequency held for each channel, then what sounds is gathered into a column being
 * built, which joins the kept columns once it has enough frames. When those are full, the roll
 * either drops the oldest or merges neighbours, and the start frame or time scale changes with
 * them so that positions still work out. Rendering only reads this state and paints grid, lanes
 * and columns in that order, later pixels covering earlier ones. The run output at the end feeds a
 * roll frame by frame and writes the PNG when the run finishes.
 */
#include "piano_roll.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands.h"
#include "font.h"
#include "machine.h"
#include "output_file.h"
#include "png_writer.h"

namespace pixitone {

namespace {

constexpr int kTop = 4;
constexpr int kRight = 4;
// 107 - 48 + 1 = 60 rows. Column::notes has one bit per row in a uint64_t, so the range can't grow
// past 64 notes without a wider mask.
constexpr int kNotes = PianoRoll::kHighNote - PianoRoll::kLowNote + 1;
constexpr int kTracks = PIXITONE_TRACKS;

constexpr double kFramesPerSecond =
    static_cast<double>(host::Psg::kTicksPerSecond) / static_cast<double>(host::Machine::kTicksPerFrame);

// The channel that plays each track: A 9, B 10, X 11.
constexpr int kTrackChannel[kTracks] = {9, 10, 11};

class Canvas {
 public:
  Canvas(int width, int height) : image_{width, height, std::vector<uint8_t>(3u * width * height)} {
    fill(0, 0, width, height, PianoRoll::kBackground);
  }
  // Pixels outside the image are dropped. fill and text draw through here, so callers may let a
  // mark or a glyph run over an edge.
  void put(int x, int y, RollColour colour) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
    uint8_t* at = &image_.rgb[3u * (static_cast<std::size_t>(y) * image_.width + x)];
    at[0] = colour.r;
    at[1] = colour.g;
    at[2] = colour.b;
  }
  void fill(int x, int y, int w, int h, RollColour colour) {
    for (int row = y; row < y + h; row++) {
      for (int column = x; column < x + w; column++) put(column, row, colour);
    }
  }
  void text(int x, int y, const char* text, RollColour colour) {
    for (; *text != '\0'; text++, x += 8) {
      // The cast keeps the index within 0 to 255 where char is signed. In each glyph row the
      // highest bit is the leftmost pixel.
      const uint8_t* glyph = consoleFont[static_cast<uint8_t>(*text)];
      for (int row = 0; row < 8; row++) {
        for (int bit = 0; bit < 8; bit++) {
          if (glyph[row] & (0x80 >> bit)) put(x + bit, y + row, colour);
        }
      }
    }
  }
  // Moves the pixels out, so it must be the last call: width and height keep their values, and a
  // later put would pass its bounds check and write into an empty vector.
  RollImage take() { return std::move(image_); }

 private:
  RollImage image_;
};

// Blends from the background (amount 0) to the base colour (amount 1), so paler means closer to
// the background. The differences are taken as int and may be negative.
RollColour scaled(RollColour base, double amount) {
  auto mix = [&](uint8_t value, uint8_t background) {
    return static_cast<uint8_t>(std::lround(background + (value - background) * amount));
  };
  return {mix(base.r, PianoRoll::kBackground.r), mix(base.g, PianoRoll::kBackground.g),
          mix(base.b, PianoRoll::kBackground.b)};
}

// The pulse's width in eighths, 0 to 4: 7/8 sounds as narrow as 1/8.
int pulseWidth(int eighths) { return std::min(eighths, 8 - eighths); }

// The smallest of the usual steps (in seconds) at least `pixels` wide.
int secondsStep(double pixelsPerSecond, int pixels, int multipleOf) {
  static const int kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 18000, 36000, 86400};
  for (int step : kSteps) {
    if (step % multipleOf == 0 && step * pixelsPerSecond >= pixels) return step;
  }
  return 86400 * std::max(1, static_cast<int>(std::ceil(pixels / (86400 * pixelsPerSecond))));
}

}  // namespace

// The even width lets a full roll merge into complete pairs. A note is drawn one row shorter than
// its band, so a height of 2 is the least that leaves it visible.
PianoRoll::PianoRoll(Mode mode, int maxColumns, uint32_t first, int noteHeight)
    : mode_(mode),
      maxColumns_(std::max(2, maxColumns / 2 * 2)),
      noteHeight_(std::clamp(noteHeight, 2, 8)),
      first_(first) {
  columns_.reserve(static_cast<std::size_t>(maxColumns_));
}

// Mode, width and note height stay; the time scale returns to its start, undoing earlier merges.
// Without a state the duty code is 3, which frame() turns into 4 eighths, a square wave.
void PianoRoll::reset(uint32_t first, const PixitoneInstrumentState* state) {
  first_ = first;
  framesPerColumn_ = kFramesPerColumn;
  hz_ = {};
  drone_ = state != nullptr && state->drone != 0;
  waveDuty_ = state != nullptr ? state->dutyCode : 3;
  if (state != nullptr) hz_[0] = state->liveHz;
  if (drone_) hz_[1] = 130;
  columns_.clear();
  current_ = {};
  currentFrames_ = 0;
  gathered_ = 0;
}

// Rounds to the nearest semitone from A4 = 69 at 440 Hz: 130 Hz gives 47.89, so 48. Zero and
// negative values return early because their logarithm is no number. The result isn't limited to
// the drawn range; callers clamp it.
int PianoRoll::noteOf(int32_t hz) {
  if (hz <= 0) return kLowNote;
  return static_cast<int>(std::lround(69 + 12 * std::log2(hz / 440.0)));
}

// Higher notes are nearer the top: at 4 pixels a semitone, note 107 starts at row 4 and note 48 at
// 4 + 59 * 4 = 240.
int PianoRoll::yOfNote(int note) const {
  return kTop + (kHighNote - std::clamp(note, kLowNote, kHighNote)) * noteHeight_;
}

int PianoRoll::yOfLane(int track) const { return kTop + kNotes * noteHeight_ + 4 + track * kLaneHeight; }

// Asking for the lane after the last gives the bottom of the lanes. Below it come a gap of 2,
// ticks of 6, a gap of 2, text of 8 and a margin of 2: 278 + 20 = 298 rows at the default note
// height.
int PianoRoll::height() const { return yOfLane(kTracks) + 2 + 6 + 2 + 8 + 2; }

RollColour PianoRoll::colour(int channel, int eighths) {
  static constexpr RollColour kBase[kChannels] = {
      {250, 204, 64},   // 8: the live tone
      {236, 84, 84},    // 9: track A, the drone
      {84, 160, 250},   // 10: track B
      {112, 214, 112},  // 11: track X
  };
  RollColour base = kBase[std::clamp(channel - kFirstChannel, 0, kChannels - 1)];
  // The strength runs from 0.3 to 1: 4 eighths give 1, 1 or 7 give 0.475, and 8 gives 0.3, as its
  // width counts as 0.
  return scaled(base, 0.3 + 0.7 * pulseWidth(std::clamp(eighths, 1, 8)) / 4.0);
}

// The sound processor's handling of one pair, as far as what each channel
// sounds goes.
void PianoRoll::pair(uint32_t code, uint32_t content) {
  // Zero, or a word whose top bit is set, becomes 0, which frame() takes as silence.
  auto tone = [](uint32_t word) { return static_cast<int32_t>(word) > 0 ? static_cast<int32_t>(word) : 0; };
  switch (code) {
    case CMD_DUTY_UP:
      waveDuty_++;
      return;
    case CMD_DUTY_DOWN:
      waveDuty_--;
      return;
    case CMD_DRONE_TOGGLE:
      // Switching the drone off silences the channel it shares with track A, which then stays
      // silent until the next track A tone.
      if (drone_) hz_[1] = 0;
      drone_ = !drone_;
      break;
    case CMD_TOUCH_TONE:
      hz_[0] = tone(content);
      break;
    default:
      break;
  }
  // While the drone is on it holds the channel: a track A tone that arrives meanwhile is
  // discarded, not kept for later.
  if (drone_) {
    hz_[1] = 130;
  } else if (code == CMD_TRACK_A_TONE) {
    hz_[1] = tone(content);
  }
  if (code == CMD_TRACK_B_TONE) hz_[2] = tone(content);
  if (code == CMD_TRACK_X_TONE) hz_[3] = tone(content);
}

void PianoRoll::frame(uint32_t frame, const std::vector<FifoPair>& pairs, const PixitoneInstrumentState& state) {
  // Pairs are applied even before first_, so that a tone begun earlier is already sounding in the
  // first frame drawn.
  for (const FifoPair& pair : pairs) this->pair(pair.code, pair.content);
  if (frame < first_) return;
  // Room is made only between columns. Merging doubles the frames a column needs, so doing it here
  // keeps a column from being gathered at two scales.
  if (currentFrames_ == 0 && static_cast<int>(columns_.size()) == maxColumns_) {
    // A new column would pass the width.
    if (mode_ == Mode::Scroll) {
      columns_.erase(columns_.begin());
      // The start moves with the dropped column; otherwise xOfFrame and the time axis would be one
      // column out.
      first_ += static_cast<uint32_t>(framesPerColumn_);
    } else {
      merge();
    }
  }
  for (int channel = 0; channel < kChannels; channel++) {
    if (hz_[channel] <= 0) continue;
    // Notes are ORed in, so a column keeps each pitch that sounded during its frames. The clamp
    // also keeps the shift within 0 to 59.
    current_.notes[channel] |= uint64_t{1} << (std::clamp(noteOf(hz_[channel]), kLowNote, kHighNote) - kLowNote);
    // The duty counter runs freely and may go below zero; the unsigned mask wraps it: 3 gives 4
    // eighths, and -1 gives 7 + 1 = 8. The other channels count as square waves.
    int eighths = channel == 0 ? static_cast<int>(static_cast<uint32_t>(waveDuty_) & 7u) + 1 : 4;
    current_.pulse[channel] = std::max<uint8_t>(current_.pulse[channel], static_cast<uint8_t>(pulseWidth(eighths) + 1));
  }
  for (int track = 0; track < kTracks; track++) {
    if (state.track[track] == PIXITONE_TRACK_WAITING || state.track[track] == PIXITONE_TRACK_RECORDING)
      current_.recording |= static_cast<uint8_t>(1u << track);
    if (state.track[track] == PIXITONE_TRACK_PLAYING) current_.playing |= static_cast<uint8_t>(1u << track);
  }
  // The test for equality can't be skipped over, because framesPerColumn_ changes only while
  // currentFrames_ is 0.
  if (++currentFrames_ == static_cast<uint32_t>(framesPerColumn_)) pushColumn();
}

void PianoRoll::pushColumn() {
  columns_.push_back(current_);
  gathered_++;
  current_ = {};
  currentFrames_ = 0;
}

// Twice the frames a column: neighbours become one.
void PianoRoll::merge() {
  std::size_t kept = 0;
  // Works in place: kept never passes index, so an entry is overwritten only after it has been
  // read. With 4096 columns of 2 frames the result is 2048 of 4, and first_ stays valid because
  // the oldest frame is still in column 0.
  for (std::size_t index = 0; index < columns_.size(); index += 2, kept++) {
    Column merged = columns_[index];
    if (index + 1 < columns_.size()) {
      const Column& next = columns_[index + 1];
      for (int channel = 0; channel < kChannels; channel++) {
        merged.notes[channel] |= next.notes[channel];
        merged.pulse[channel] = std::max(merged.pulse[channel], next.pulse[channel]);
      }
      merged.recording |= next.recording;
      merged.playing |= next.playing;
    }
    columns_[kept] = merged;
  }
  columns_.resize(kept);
  framesPerColumn_ *= 2;
}

int PianoRoll::xOfFrame(uint32_t frame) const {
  if (frame < first_) return -1;
  uint64_t index = (frame - first_) / static_cast<uint32_t>(framesPerColumn_);
  if (index >= static_cast<uint64_t>(columns())) return -1;
  // A scrolling roll keeps its newest column at the right edge.
  int offset = mode_ == Mode::Scroll ? maxColumns_ - columns() : 0;
  return kLeft + offset + static_cast<int>(index);
}

RollImage PianoRoll::render() const {
  // A scrolling roll has a fixed width from the start; a compressed one is as wide as its columns,
  // with one blank column when nothing was gathered.
  int shown = mode_ == Mode::Scroll ? maxColumns_ : std::max(1, columns());
  int width = kLeft + shown + kRight;
  Canvas canvas(width, height());
  const int plotHeight = kNotes * noteHeight_;
  const int axisTop = yOfLane(kTracks) + 2;
  double pixelsPerSecond = kFramesPerSecond / framesPerColumn_;

  // Seconds: faint lines through the notes at the labelled ones.
  double firstSecond = first_ / kFramesPerSecond;
  double lastSecond = (first_ + static_cast<double>(shown) * framesPerColumn_) / kFramesPerSecond;
  int widestLabel = lastSecond >= 3600 ? 8 * 8 : lastSecond >= 600 ? 5 * 8 : 4 * 8;
  int tickStep = secondsStep(pixelsPerSecond, 3, 1);
  int labelStep = secondsStep(pixelsPerSecond, widestLabel + 12, tickStep);
  auto xOfSecond = [&](int64_t second) {
    // Rounds up to the first frame at or after the second, then down to the column that holds it.
    return kLeft + static_cast<int>(std::floor((std::ceil(second * kFramesPerSecond) - first_) / framesPerColumn_));
  };
  // Starts on a multiple of the step, not at the first frame: from 7.5 seconds with a step of 5
  // the first tick is at 10.
  int64_t from = static_cast<int64_t>(std::ceil(firstSecond / tickStep)) * tickStep;
  for (int64_t second = from; second <= lastSecond; second += tickStep) {
    int x = xOfSecond(second);
    bool labelled = second % labelStep == 0;
    if (labelled) canvas.fill(x, kTop, 1, plotHeight, kSecondLine);
    canvas.fill(x, axisTop, 1, labelled ? 6 : 3, kTick);
    if (labelled) {
      char label[24];
      if (second >= 3600) {
        std::snprintf(label, sizeof label, "%d:%02d:%02d", static_cast<int>(second / 3600),
                      static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
      } else {
        std::snprintf(label, sizeof label, "%d:%02d", static_cast<int>(second / 60), static_cast<int>(second % 60));
      }
      int textWidth = 8 * static_cast<int>(std::char_traits<char>::length(label));
      int textX = std::clamp(x - textWidth / 2, 0, width - textWidth);
      canvas.text(textX, axisTop + 8, label, kText);
    }
  }

  // Octaves: a line under each C, and its name.
  for (int note = kLowNote; note <= kHighNote; note += 12) {
    // The line takes the bottom row of the C's band, which notes leave free, so a sounding C
    // doesn't hide it.
    int y = yOfNote(note) + noteHeight_ - 1;
    canvas.fill(kLeft, y, shown, 1, kOctaveLine);
    char name[8];
    std::snprintf(name, sizeof name, "C%d", note / 12 - 1);
    canvas.text(2, y - 7, name, kText);
  }

  // The lanes of the tracks.
  static const char* const kTrackNames[kTracks] = {"A", "B", "X"};
  for (int track = 0; track < kTracks; track++) {
    canvas.fill(kLeft, yOfLane(track) + 1, shown, kLaneHeight - 2, kLane);
    canvas.text(kLeft - 12, yOfLane(track) + 1, kTrackNames[track], colour(kTrackChannel[track]));
  }

  int firstX = kLeft + (mode_ == Mode::Scroll ? shown - columns() : 0);
  auto drawColumn = [&](const Column& column, int x) {
    // The tracks first, the live tone on top.
    for (int channel : {1, 2, 3, 0}) {
      uint64_t notes = column.notes[channel];
      if (notes == 0) continue;
      int pulse = column.pulse[channel] - 1;  // 0-4 eighths wide
      // A stored width of 0 is passed as 8 eighths, which colour() reads as width 0. Passing 0
      // would be clamped to 1 and come out too strong.
      RollColour shade = colour(kFirstChannel + channel, pulse == 0 ? 8 : pulse);
      for (int bit = 0; bit < kNotes; bit++) {
        if (notes & (uint64_t{1} << bit)) canvas.fill(x, yOfNote(kLowNote + bit), 1, noteHeight_ - 1, shade);
      }
    }
    for (int track = 0; track < kTracks; track++) {
      RollColour trackColour = colour(kTrackChannel[track]);
      int y = yOfLane(track);
      if (column.playing & (1u << track)) canvas.fill(x, y + 2, 1, kLaneHeight - 4, trackColour);
      if (column.recording & (1u << track)) {
        canvas.put(x, y + 1, trackColour);
        canvas.put(x, y + kLaneHeight - 2, trackColour);
        canvas.fill(x, y + 3, 1, kLaneHeight - 6, scaled(trackColour, 0.45));
      }
    }
  };
  int x = firstX;
  for (const Column& column : columns_) drawColumn(column, x++);
  // Includes the column still gathering, so a run that ends partway through one loses no frames.
  if (currentFrames_ > 0) drawColumn(current_, x);
  return canvas.take();
}

namespace {

class RollRunOutput final : public RunOutput {
 public:
  RollRunOutput(std::string path, uint32_t from)
      : path_(std::move(path)), roll_(PianoRoll::Mode::Compress, PianoRoll::kDefaultMaxColumns, from) {}
  std::string option() const override { return "--roll"; }
  std::string path() const override { return path_; }
  bool needsPairs() const override { return true; }
  void open() override {}
  void frame(uint32_t frame, std::span<const int16_t>, const std::vector<FifoPair>& pairs,
             const PixitoneInstrumentState& state) override {
    roll_.frame(frame, pairs, state);
  }
  // The path is first written here, after the run. writePng reports failure by its result, which
  // is turned into the exception used for run errors.
  void finish() override {
    RollImage image = roll_.render();
    std::string error;
    if (!writePng(path_, image.width, image.height, image.rgb.data(), &error)) throw RunError(error);
  }

 private:
  std::string path_;
  PianoRoll roll_;
};

}  // namespace

std::shared_ptr<RunOutput> rollRunOutput(const std::string& path, uint32_t from) {
  return std::make_shared<RollRunOutput>(path, from);
}

}  // namespace pixitone
