// What the player adds for a person playing, without a window: the note
// names over the columns (held against a booted machine), the state strip's
// wrapping and key time-out, the key help laid out for every layout and
// scale, the metronome's clicks and the settings for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

#include "input_script.h"
#include "instrument_state.h"
#include "metronome.h"
#include "note_overlay.h"
#include "player_config.h"
#include "player_keys.h"
#include "player_layout.h"
#include "player_overlay.h"
#include "session.h"

namespace pixitone {
namespace {

ProgramPaths programs() {
  return {std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-arm9.so",
          std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-arm7.so"};
}

// Every column of every band, in both modes, with R and without: a touch in
// the middle of the column and band plays what the name over it says.
TEST(NoteNames, EachColumnPlaysTheNameOverIt) {
  constexpr uint32_t kFramesPerTouch = 6;
  for (bool fourBands : {false, true}) {
    for (bool sharp : {false, true}) {
      SCOPED_TRACE(std::string(fourBands ? "four bands" : "two bands") + (sharp ? ", R held" : ""));
      std::vector<NoteBand> bands = noteBands(fourBands, sharp);
      ASSERT_EQ(bands.size(), fourBands ? 4u : 2u);
      EXPECT_EQ(bands.front().firstRow, 0);
      EXPECT_EQ(bands.back().lastRow, kScreenHeight - 1);
      for (std::size_t b = 1; b < bands.size(); b++) EXPECT_EQ(bands[b].firstRow, bands[b - 1].lastRow + 1);
      // One touch after another, each held for a few frames.
      std::ostringstream text;
      if (fourBands) text << "5 down SELECT\n6 up SELECT\n";
      if (sharp) text << "7 down R\n";
      struct Probe {
        uint32_t frame;
        int32_t hz;
        std::string name;
      };
      std::vector<Probe> probes;
      uint32_t frame = 60;
      auto touch = [&](int x, int y, const NoteBand& band, int column) {
        text << frame << " touch " << x << " " << y << "\n";
        probes.push_back({frame + kFramesPerTouch - 1, band.hz[column], band.names[column]});
        frame += kFramesPerTouch;
      };
      for (const NoteBand& band : bands) {
        for (int column = 0; column < NOTE_COLUMNS; column++) {
          int right = column == NOTE_COLUMNS - 1 ? kScreenWidth : (column + 1) * NOTE_COLUMN_WIDTH;
          touch((column * NOTE_COLUMN_WIDTH + right) / 2, (band.firstRow + band.lastRow) / 2, band, column);
        }
        // A band's edges, and the columns' own: first and last pixel.
        touch(100, band.firstRow, band, 3);
        touch(100, band.lastRow, band, 3);
        touch(NOTE_COLUMN_WIDTH * 4, band.lastRow, band, 4);
        touch(NOTE_COLUMN_WIDTH * 4 - 1, band.firstRow, band, 3);
        touch(kScreenWidth - 1, band.firstRow, band, NOTE_COLUMNS - 1);
      }
      Session session(programs());
      session.open(parseScript(text.str(), "notes"), frame);
      std::size_t next = 0;
      while (session.replaying()) {
        session.runReplay(1);
        if (next < probes.size() && session.frame() == probes[next].frame + 1) {
          char name[8];
          EXPECT_EQ(session.instrument().liveHz, probes[next].hz) << "frame " << probes[next].frame;
          EXPECT_EQ(pixitone_note_name(session.instrument().liveHz, name, sizeof name), probes[next].name);
          next++;
        }
      }
      EXPECT_EQ(next, probes.size());
    }
  }
  // The names a musician reads: the lowest band starts an octave down.
  EXPECT_EQ(noteBands(false, false)[0].names[0], "C3");
  EXPECT_EQ(noteBands(false, true)[1].names[0], "C#4");
  EXPECT_EQ(noteBands(true, false)[3].names[7], "C7");
}

TEST(NoteNames, LabelsSitInTheirColumnsAndLeaveTheRestClear) {
  std::vector<NoteBand> bands = noteBands(false, false);
  std::vector<uint8_t> image = renderNoteOverlay(bands);
  ASSERT_EQ(image.size(), static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 4);
  auto alpha = [&](int x, int y) { return image[(static_cast<std::size_t>(y) * kScreenWidth + x) * 4 + 3]; };
  for (const NoteBand& band : bands) {
    for (int column = 0; column < NOTE_COLUMNS; column++) {
      int left = column * NOTE_COLUMN_WIDTH;
      // Each label is inside its own column and band: the column's edges stay clear.
      bool labelled = false;
      for (int y = band.firstRow; y <= band.lastRow; y++) {
        EXPECT_EQ(alpha(left, y), 0) << "column " << column << " row " << y;
        labelled = labelled || alpha(left + NOTE_COLUMN_WIDTH / 2, y) > 0;
      }
      EXPECT_TRUE(labelled) << "column " << column;
    }
  }
  // Clear between the bands' labels.
  EXPECT_EQ(alpha(15, 99), 0);
  EXPECT_EQ(alpha(15, 10), 0);
}

TEST(StateStrip, MessagesWrapInsteadOfBeingCut) {
  struct Case {
    std::string text;
    std::size_t width;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"opening: frame 63186 of 1000000002", 32, {"opening: frame 63186 of", "1000000002"}},
      {"short", 32, {"short"}},
      {"take saved to /home/someone/pixitone-take-20261225.wav",
       32,
       {"take saved to", "/home/someone/", "pixitone-take-20261225.wav"}},
      {"/a-very-long-folder-name-without-a-break", 16, {"/a-very-long-fol", "der-name-without", "-a-break"}},
      {"a  b", 2, {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapText(c.text, c.width), c.rows) << c.text;

  PixitoneInstrumentState state{};
  pixitone_state_reset(&state);
  StateLines lines = stateLines(state, "opening: frame 63186 of 1000000002", 32);
  ASSERT_EQ(lines.rows.size(), 4u);
  EXPECT_EQ(lines.firstStatusRow, 2u);
  EXPECT_EQ(lines.rows[3], "1000000002");
  // The widest state in a 32-character strip: every part is there, whole.
  state.liveHz = 2216, state.fourBands = 1, state.sharp = 1, state.drone = 1;
  lines = stateLines(state, "", 32);
  for (const auto& row : lines.rows) EXPECT_LE(row.size(), 32u) << row;
  EXPECT_EQ(lines.rows[0], "C#7 2216 Hz  4 bands  R");
  EXPECT_EQ(lines.rows[1], "drone on");
  EXPECT_EQ(lines.firstStatusRow, 3u);
  // Side by side, the same fits on a row.
  EXPECT_EQ(stateLines(state, "", 65).rows[0], "C#7 2216 Hz  4 bands  R  drone on");
}

// The key time-out as the observer follows it from a booted machine: Up
// accepted, then the strip counts the half second down.
TEST(StateStrip, ShowsTheKeyTimeOut) {
  Session session(programs());
  session.open(parseScript("10 down UP\n11 up UP\n", "keys"), 45);
  std::vector<std::string> seen;
  while (session.replaying()) {
    session.runReplay(1);
    StateLines lines = stateLines(session.instrument(), "volume 100 %", 32);
    seen.push_back(lines.rows[lines.firstStatusRow]);
  }
  ASSERT_EQ(seen.size(), 45u);
  EXPECT_EQ(seen[9], "volume 100 %");
  EXPECT_EQ(seen[10], "keys wait 0.5 s  volume 100 %");  // the frame Up was taken
  EXPECT_EQ(seen[39], "keys wait 0.1 s  volume 100 %");  // its last frame
  EXPECT_EQ(seen[40], "volume 100 %");
  EXPECT_EQ(stateLines(session.instrument(), "", 32, "120 bpm 2/4").rows[2], "120 bpm 2/4");
}

// Every layout at scales 1 and 2: the help fits its grid, no entry is lost,
// and pages only where one cannot hold it.
TEST(KeyHelp, FitsEveryLayoutAndScale) {
  const std::vector<std::string> lines = helpLines(keyTable());
  struct Case {
    Arrangement arrangement;
    int scale;
    int textScale;
    std::size_t pages;
  };
  const Case cases[] = {
      {Arrangement::Stacked, 1, 1, 1},    {Arrangement::Stacked, 2, 2, 1},   {Arrangement::SideBySide, 1, 1, 1},
      {Arrangement::SideBySide, 2, 2, 1}, {Arrangement::LowerOnly, 1, 1, 2}, {Arrangement::LowerOnly, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(arrangementName(c.arrangement)) + " x" + std::to_string(c.scale));
    PixelRect size = arrangementSize(c.arrangement);
    ScreenLayout area = layoutScreens(size.w * c.scale, size.h * c.scale, c.arrangement);
    HelpLayout help = layoutHelp(lines, area.whole.w, area.whole.h, static_cast<int>(area.scale));
    EXPECT_EQ(help.textScale, c.textScale);
    EXPECT_EQ(help.pages.size(), c.pages);
    std::string all;
    for (const auto& page : help.pages) {
      EXPECT_LE(page.size(), help.rows);
      for (const auto& row : page) {
        EXPECT_LE(row.size(), help.columns) << row;
        all += row + "\n";
      }
    }
    // Each entry's words, in a column of their own, appear on some page.
    for (std::size_t i = 2; i < lines.size(); i++) {
      std::string words = lines[i].substr(lines[i].find_first_not_of(' ') == std::string::npos
                                              ? 0
                                              : std::min(lines[i].find_first_not_of(' '), lines[i].size()));
      EXPECT_NE(all.find(words), std::string::npos) << words;
    }
  }
}

std::vector<int16_t> renderFrames(Metronome& metronome, std::size_t frames, std::size_t block) {
  std::vector<int16_t> out;
  while (out.size() / 2 < frames) {
    std::vector<int16_t> part(std::min(block, frames - out.size() / 2) * 2);
    metronome.render(part);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// Sign changes of the left channel from `first`, for `count` frames.
int crossings(const std::vector<int16_t>& sound, std::size_t first, std::size_t count) {
  int changes = 0;
  for (std::size_t i = first + 1; i < first + count; i++) {
    changes += (sound[2 * i] > 0) != (sound[2 * (i - 1)] > 0);
  }
  return changes;
}

TEST(Metronome, ClicksOnTheBeatInAnyBlocks) {
  Metronome off({97, 3, 1});
  std::vector<int16_t> silence = renderFrames(off, 48000, 4096);
  EXPECT_TRUE(std::ranges::all_of(silence, [](int16_t s) { return s == 0; }));

  Metronome whole({97, 3, 1});
  whole.setOn(true);
  std::vector<int16_t> once = renderFrames(whole, 5 * 48000, 5 * 48000);
  // Blocks of a device buffer's scanlines give the same stream.
  Metronome blocks({97, 3, 1});
  blocks.setOn(true);
  EXPECT_EQ(renderFrames(blocks, 5 * 48000, 768), once);
  // Sound only in the click after each beat's first sample (97 a minute does
  // not divide the sample rate: the beats' starts are rounded up).
  std::vector<bool> inClick(5 * 48000, false);
  for (int64_t beat = 0; whole.beatStart(beat) < inClick.size(); beat++) {
    EXPECT_EQ(whole.beatStart(beat), static_cast<uint64_t>(std::ceil(beat * 2880000.0 / 97)));
    for (uint64_t i = whole.beatStart(beat); i < whole.beatStart(beat) + Metronome::kClickFrames && i < inClick.size();
         i++) {
      inClick[i] = true;
    }
    EXPECT_NE(once[2 * (whole.beatStart(beat) + 1)], 0) << "beat " << beat;
  }
  for (std::size_t i = 0; i < inClick.size(); i++) {
    ASSERT_EQ(once[2 * i], once[2 * i + 1]) << i;
    if (!inClick[i]) {
      ASSERT_EQ(once[2 * i], 0) << "frame " << i;
    }
  }
  // Accented first beat of each bar of three: 1760 Hz against 1320 Hz, by
  // sign changes over 10 ms (two a cycle).
  EXPECT_NEAR(crossings(once, 0, 480), 2 * 17.6, 2);
  EXPECT_NEAR(crossings(once, whole.beatStart(1), 480), 2 * 13.2, 2);
  EXPECT_NEAR(crossings(once, whole.beatStart(3), 480), 2 * 17.6, 2);
}

TEST(Metronome, ArmingATrackCountsInABarAnew) {
  Metronome metronome({120, 4, 2});
  metronome.countIn();  // off: nothing
  EXPECT_FALSE(metronome.countingIn());
  metronome.setOn(true);
  renderFrames(metronome, 30000, 1000);  // into the second beat
  EXPECT_EQ(metronome.beatText(), "120 bpm 2/4");
  metronome.countIn();
  EXPECT_TRUE(metronome.countingIn());
  EXPECT_EQ(metronome.beatText(), "count-in 1/4");
  std::vector<int16_t> sound = renderFrames(metronome, 8 * 24000 + 2000, 1000);
  // Two bars of the count-in's pitches, then the bar's accent.
  EXPECT_NEAR(crossings(sound, 0, 480), 2 * 26.4, 2);
  EXPECT_NEAR(crossings(sound, 24000, 480), 2 * 19.8, 2);
  EXPECT_NEAR(crossings(sound, 4 * 24000, 480), 2 * 26.4, 2);
  EXPECT_NEAR(crossings(sound, 8 * 24000, 480), 2 * 17.6, 2);
  EXPECT_FALSE(metronome.countingIn());
  EXPECT_EQ(metronome.beatText(), "120 bpm 1/4");

  std::vector<int16_t> loud = {32000, -32000, 5};
  mixClicks(loud, std::vector<int16_t>{2000, -2000, 5});
  EXPECT_EQ(loud, (std::vector<int16_t>{32767, -32768, 10}));
}

TEST(Metronome, SettingsFromTheConfigFile) {
  std::vector<std::string> warnings;
  PlayerConfig config = parseConfig(
      "tempo = 96\nbeats_per_bar = 3\ncount_in = 2\nmetronome = true\nmetronome_in_takes = true\nnote_names = true\n",
      "config.toml", warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(config.tempo, 96);
  EXPECT_EQ(config.beatsPerBar, 3);
  EXPECT_EQ(config.countInBars, 2);
  EXPECT_TRUE(config.metronome);
  EXPECT_TRUE(config.metronomeInTakes);
  EXPECT_TRUE(config.noteNames);
  PlayerConfig defaults = parseConfig("", "config.toml", warnings);
  EXPECT_FALSE(defaults.metronome || defaults.metronomeInTakes || defaults.noteNames);
  for (const char* bad : {"tempo = 10\n", "count_in = 9\n", "beats_per_bar = 0\n", "metronome = 1\n"}) {
    std::vector<std::string> found;
    PlayerConfig kept = parseConfig(bad, "config.toml", found);
    ASSERT_EQ(found.size(), 1u) << bad;
    EXPECT_EQ(found[0].rfind("config.toml:1: ", 0), 0u) << found[0];
    EXPECT_EQ(kept.tempo, 120);
    EXPECT_EQ(kept.countInBars, 1);
  }
}

}  // namespace
}  // namespace pixitone
