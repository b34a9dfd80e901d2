// The player's parts that need no window: screen layout and stylus mapping,
// key and controller mapping, the help overlay, and sessions that record
// and replay exactly as the headless runner runs scripts.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio_writer.h"
#include "font.h"
#include "input_script.h"
#include "instrument_state.h"
#include "player_config.h"
#include "player_input.h"
#include "player_keys.h"
#include "player_layout.h"
#include "player_overlay.h"
#include "runner.h"
#include "session.h"
#include "wav_writer.h"

namespace pixitone {
namespace {

// The front end's input at a frame's start, then the frame.
std::vector<int16_t> runFrame(Session& session, const host::InputState& live) {
  session.setInput(live);
  std::span<const int16_t> sound = session.runFrame();
  return {sound.begin(), sound.end()};
}

std::vector<int16_t> runLines(Session& session, const host::InputState& live, int lines) {
  session.setInput(live);
  std::span<const int16_t> sound = session.runLines(lines);
  return {sound.begin(), sound.end()};
}

ProgramPaths programs() {
  return {std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-arm9.so",
          std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-arm7.so"};
}

TEST(PlayerLayout, DefaultWindowFitsTwiceWithTheGap) {
  ScreenLayout layout = layoutScreens(kStackedWidth * 2, kStackedHeight * 2);
  EXPECT_EQ(layout.scale, 2);
  EXPECT_EQ(layout.gap.y, 384);
  EXPECT_EQ(layout.gap.h, kScreenGap * 2);
  EXPECT_EQ(layout.strip.y, (2 * 192 + kScreenGap) * 2);
  EXPECT_EQ(layout.upper.x, 0);
  EXPECT_EQ(layout.upper.y, 0);
  EXPECT_EQ(layout.upper.w, 512);
  EXPECT_EQ(layout.upper.h, 384);
  EXPECT_EQ(layout.lower.y, (192 + kScreenGap) * 2);
  EXPECT_EQ(layout.lower.h, 384);
}

TEST(PlayerLayout, WideWindowLetterboxesAtAWholeScale) {
  ScreenLayout layout = layoutScreens(1920, 1080);
  EXPECT_EQ(layout.scale, 2);  // 1080 / 416 = 2.6
  EXPECT_EQ(layout.whole.w, 512);
  EXPECT_EQ(layout.whole.x, (1920 - 512) / 2);
  EXPECT_EQ(layout.whole.y, (1080 - 832) / 2);
}

TEST(PlayerLayout, TinyWindowScalesDownToFit) {
  ScreenLayout layout = layoutScreens(128, 196);
  EXPECT_LT(layout.scale, 1);
  EXPECT_LE(layout.whole.w, 128);
  EXPECT_LE(layout.whole.h, 196);
}

TEST(PlayerLayout, TouchMapsWindowPixelsToLowerScreenPixels) {
  ScreenLayout layout = layoutScreens(1920, 1080);
  double left = layout.lower.x, top = layout.lower.y;
  auto touch = touchAt(layout, left + 45 * 2 + 1, top + 150 * 2 + 1);
  ASSERT_TRUE(touch);
  EXPECT_EQ(touch->x, 45);
  EXPECT_EQ(touch->y, 150);
  auto corner = touchAt(layout, left + 511.9, top + 383.9);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->x, 255);
  EXPECT_EQ(corner->y, 191);
  EXPECT_FALSE(touchAt(layout, left - 0.5, top + 10));
  EXPECT_FALSE(touchAt(layout, left + 10, top - 0.5));  // the gap
  EXPECT_FALSE(touchAt(layout, left + 512, top + 10));
  EXPECT_FALSE(touchAt(layout, left + 10, top + 384));
  EXPECT_FALSE(touchAt(layout, layout.upper.x + 10, layout.upper.y + 10));
}

TEST(PlayerLayout, ArrangementsPlaceEveryPart) {
  struct Case {
    Arrangement arrangement;
    int width, height;
    bool smooth;
    double scale;
    bool upper, gap;
  };
  for (const Case& c : {Case{Arrangement::SideBySide, 1040, 432, false, 2, true, true},
                        Case{Arrangement::LowerOnly, 512, 432, false, 2, false, false},
                        Case{Arrangement::Stacked, 640, 1040, true, 2.5, true, true},
                        Case{Arrangement::Stacked, 640, 1040, false, 2, true, true}}) {
    ScreenLayout layout = layoutScreens(c.width, c.height, c.arrangement, c.smooth);
    SCOPED_TRACE(arrangementName(c.arrangement));
    EXPECT_DOUBLE_EQ(layout.scale, c.scale);
    EXPECT_EQ(layout.upper.w > 0, c.upper);
    EXPECT_EQ(layout.gap.w > 0, c.gap);
    EXPECT_EQ(layout.lower.w, static_cast<int>(256 * c.scale));
    EXPECT_EQ(layout.strip.y + layout.strip.h, layout.whole.y + layout.whole.h);
    EXPECT_LE(layout.whole.w, c.width);
    EXPECT_LE(layout.whole.h, c.height);
    auto touch = touchAt(layout, layout.lower.x + 45 * c.scale + 0.5, layout.lower.y + 150 * c.scale + 0.5);
    ASSERT_TRUE(touch);
    EXPECT_EQ(touch->x, 45);
    EXPECT_EQ(touch->y, 150);
  }
  EXPECT_EQ(arrangementFromName("side"), Arrangement::SideBySide);
  EXPECT_FALSE(arrangementFromName("diagonal"));
}

TEST(PlayerInput, DefaultBindingsFollowTheUsualEmulatorKeys) {
  std::vector<std::string> warnings;
  KeyBindings bindings(keyTable(), {}, "config.toml", warnings);
  EXPECT_TRUE(warnings.empty());
  struct Case {
    SDL_Scancode code;
    bool ctrl;
    uint16_t button;
    Control control;
  };
  for (const Case& c :
       {Case{SDL_SCANCODE_X, false, host::kButtonA, Control::None},
        Case{SDL_SCANCODE_Z, false, host::kButtonB, Control::None},
        Case{SDL_SCANCODE_S, false, host::kButtonX, Control::None},
        Case{SDL_SCANCODE_A, false, host::kButtonY, Control::None},
        Case{SDL_SCANCODE_Q, false, host::kButtonL, Control::None},
        Case{SDL_SCANCODE_W, false, host::kButtonR, Control::None},
        Case{SDL_SCANCODE_RETURN, false, host::kButtonStart, Control::None},
        Case{SDL_SCANCODE_RSHIFT, false, host::kButtonSelect, Control::None},
        Case{SDL_SCANCODE_BACKSPACE, false, host::kButtonSelect, Control::None},
        Case{SDL_SCANCODE_UP, false, host::kButtonUp, Control::None},
        Case{SDL_SCANCODE_RIGHT, false, host::kButtonRight, Control::None},
        Case{SDL_SCANCODE_S, true, 0, Control::SaveSession}, Case{SDL_SCANCODE_Q, true, 0, Control::Quit},
        Case{SDL_SCANCODE_P, false, 0, Control::Pause}, Case{SDL_SCANCODE_MINUS, false, 0, Control::VolumeDown},
        Case{SDL_SCANCODE_F9, false, 0, Control::Take}}) {
    const KeyAction* action = bindings.find({c.code, c.ctrl});
    ASSERT_TRUE(action) << SDL_GetScancodeName(c.code);
    EXPECT_EQ(action->button, c.button) << action->id;
    EXPECT_EQ(action->control, c.control) << action->id;
  }
  EXPECT_FALSE(bindings.find({SDL_SCANCODE_K, false}));
}

TEST(PlayerInput, ConfigRebindsAKeyAndLeavesBadNamesAtTheDefault) {
  std::vector<std::string> warnings;
  KeyBindings bindings(keyTable(), {{"drone", {"L"}}, {"sharp", {"Nokey"}}}, "config.toml", warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("keys.sharp"), std::string::npos) << warnings[0];
  EXPECT_EQ(bindings.find({SDL_SCANCODE_L, false})->button, host::kButtonL);
  EXPECT_FALSE(bindings.find({SDL_SCANCODE_Q, false}));  // moved away
  EXPECT_EQ(bindings.find({SDL_SCANCODE_W, false})->button, host::kButtonR);
  // The overlay shows the keys as bound.
  auto lines = helpLines(bindings.actions());
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) { return line == "L        Drone on/off (L)"; }));
}

// A key that two actions of the file name stays with the one on the
// earlier line, whatever the key table's order; a key rebound away from an
// action whose own names were all wrong still leaves that action.
TEST(PlayerInput, AKeyNamedTwiceStaysWithTheFirstLine) {
  struct Case {
    const char* name;
    std::map<std::string, std::vector<std::string>> overrides;
    std::map<std::string, int> lines;
    SDL_Scancode code;
    const char* action;  // what the key does
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"later action first in the file",
       {{"take", {"L"}}, {"drone", {"L"}}},
       {{"take", 2}, {"drone", 3}},
       SDL_SCANCODE_L,
       "take",
       {"config.toml:3: keys.drone: \"L\" is bound to take already (line 2); ignored"}},
      {"earlier action first in the file",
       {{"take", {"L"}}, {"drone", {"L"}}},
       {{"drone", 5}, {"take", 9}},
       SDL_SCANCODE_L,
       "drone",
       {"config.toml:9: keys.take: \"L\" is bound to drone already (line 5); ignored"}},
      {"one of a list taken",
       {{"drone", {"K"}}, {"take", {"J", "K"}}},
       {{"drone", 1}, {"take", 2}},
       SDL_SCANCODE_J,
       "take",
       {"config.toml:2: keys.take: \"K\" is bound to drone already (line 1); ignored"}},
      {"a default key rebound, the other action's names all wrong",
       {{"drone", {"W"}}, {"sharp", {"Nokey"}}},
       {{"drone", 1}, {"sharp", 2}},
       SDL_SCANCODE_W,
       "drone",
       {"config.toml:2: keys.sharp: \"Nokey\" is no key name; ignored"}},
      {"a mistyped key name",
       {{"drone", {"Spcae"}}},
       {{"drone", 4}},
       SDL_SCANCODE_Q,
       "drone",
       {"config.toml:4: keys.drone: \"Spcae\" is no key name (did you mean Space?); ignored"}},
      {"a mistyped key name after Ctrl+",
       {{"save", {"Ctrl+Retrun"}}},
       {{"save", 2}},
       SDL_SCANCODE_S,
       "track_x",
       {"config.toml:2: keys.save: \"Ctrl+Retrun\" is no key name (did you mean Ctrl+Return?); ignored"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    KeyBindings bindings(keyTable(), c.overrides, "config.toml", warnings, c.lines);
    EXPECT_EQ(warnings, c.warnings) << c.name;
    const KeyAction* action = bindings.find({c.code, false});
    ASSERT_TRUE(action) << c.name;
    EXPECT_EQ(action->id, c.action) << c.name;
  }
}

TEST(PlayerInput, ControllerFaceButtonsByPosition) {
  EXPECT_EQ(buttonForControllerButton(SDL_CONTROLLER_BUTTON_B), host::kButtonA);  // east
  EXPECT_EQ(buttonForControllerButton(SDL_CONTROLLER_BUTTON_A), host::kButtonB);  // south
  EXPECT_EQ(buttonForControllerButton(SDL_CONTROLLER_BUTTON_Y), host::kButtonX);  // north
  EXPECT_EQ(buttonForControllerButton(SDL_CONTROLLER_BUTTON_X), host::kButtonY);  // west
  EXPECT_EQ(buttonForControllerButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT), host::kButtonLeft);
  EXPECT_EQ(buttonForControllerButton(SDL_CONTROLLER_BUTTON_BACK), host::kButtonSelect);
}

TEST(PlayerInput, HeldSourcesCombineAndReleaseIndependently) {
  InputMapper mapper;
  ScreenLayout layout = layoutScreens(kStackedWidth * 2, kStackedHeight * 2);
  mapper.buttonDown(SDL_SCANCODE_RSHIFT, host::kButtonSelect);
  mapper.buttonDown(SDL_SCANCODE_BACKSPACE, host::kButtonSelect);
  mapper.keyUp(SDL_SCANCODE_RSHIFT);
  EXPECT_EQ(mapper.state().buttons, host::kButtonSelect);  // Backspace still holds it
  mapper.controllerButton(3, SDL_CONTROLLER_BUTTON_B, true);
  mapper.controllerAxis(3, SDL_CONTROLLER_AXIS_LEFTX, -30000);
  EXPECT_EQ(mapper.state().buttons, host::kButtonSelect | host::kButtonA | host::kButtonLeft);
  mapper.controllerRemoved(3);
  EXPECT_EQ(mapper.state().buttons, host::kButtonSelect);

  mapper.mouseMotion(layout, 91, 701);
  EXPECT_FALSE(mapper.state().touching);  // no button held
  mapper.mouseButton(true, layout, 91, 701);
  EXPECT_TRUE(mapper.state().touching);
  EXPECT_EQ(mapper.state().touchX, 45);
  EXPECT_EQ(mapper.state().touchY, 150);
  mapper.mouseMotion(layout, 271, 701);
  EXPECT_EQ(mapper.state().touchX, 135);
  mapper.mouseMotion(layout, 271, 100);  // dragged onto the upper screen
  EXPECT_FALSE(mapper.state().touching);
  mapper.mouseMotion(layout, 271, 701);  // and back while still held
  EXPECT_TRUE(mapper.state().touching);
  mapper.mouseButton(false, layout, 271, 701);
  EXPECT_FALSE(mapper.state().touching);
  mapper.releaseAll();
  EXPECT_EQ(mapper.state(), host::InputState{});
}

TEST(PlayerOverlay, DrawsTheHelpInTheConsoleFont) {
  const auto lines = helpLines(keyTable());
  std::vector<uint8_t> image = renderHelpOverlay(lines, kStackedWidth, kStackedHeight);
  ASSERT_EQ(image.size(), static_cast<std::size_t>(kStackedWidth) * kStackedHeight * 4);
  int top = (kStackedHeight - static_cast<int>(lines.size()) * 8) / 2;
  // Row 2 starts with "Mouse": every glyph pixel of its 'M' is lit, every other one is the panel.
  const uint8_t* glyph = consoleFont[static_cast<uint8_t>(lines[2][0])];
  int lit = 0;
  for (int row = 0; row < 8; row++) {
    for (int bit = 0; bit < 8; bit++) {
      const uint8_t* pixel = &image[(static_cast<std::size_t>(top + 16 + row) * kStackedWidth + bit) * 4];
      bool on = glyph[row] & (0x80 >> bit);
      EXPECT_EQ(pixel[0], on ? 235 : 8) << row << "," << bit;
      EXPECT_EQ(pixel[3], on ? 255 : 220);
      lit += on;
    }
  }
  EXPECT_GT(lit, 10);
  EXPECT_LE(lines.size() * 8, static_cast<std::size_t>(kStackedHeight));
  for (const auto& line : lines) EXPECT_LE(line.size(), 32u) << line;
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) { return line == "Q        Drone on/off (L)"; }));
}

// The README's key table is the key table.
TEST(PlayerKeys, ReadmeShowsTheKeyTable) {
  std::ifstream file(std::string(PIXITONE_SOURCE_DIR) + "/README.md");
  std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string table = keyTableMarkdown(keyTable());
  EXPECT_NE(readme.find(table), std::string::npos) << "the README's key table should read:\n" << table;
}

TEST(PlayerConfig, GoodValuesAreTakenAndBadOnesNamedWithTheirLine) {
  std::vector<std::string> warnings;
  PlayerConfig good = parseConfig(
      "layout = \"side\"\nscale = 3\nfilter = \"linear\"\nvolume = 40\naudio_buffer = 256\nhighlight = false\n"
      "take_format = \"flac\"\n[keys]\ndrone = \"L\"\nfour_bands = [\"Tab\", \"Backspace\"]\n",
      "config.toml", warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(good.layout, Arrangement::SideBySide);
  EXPECT_EQ(good.scale, 3);
  EXPECT_TRUE(good.smooth);
  EXPECT_EQ(good.volume, 40);
  EXPECT_EQ(good.audioBuffer, 256);
  EXPECT_FALSE(good.highlight);
  EXPECT_EQ(good.takeFormat, AudioFormat::Flac);
  EXPECT_EQ(good.keys.at("four_bands"), (std::vector<std::string>{"Tab", "Backspace"}));

  struct Case {
    std::string text;
    std::string warning;
  };
  for (const Case& c :
       {Case{"scale = 3\nlayout = \"diagonal\"\n", "config.toml:2: layout: expected"},
        Case{"volume = 140\n", "config.toml:1: volume: expected a whole number from 0 to 100; using 100"},
        Case{"\n\nscale = \"big\"\n", "config.toml:3: scale: expected a whole number from 1 to 8; using 2"},
        Case{"filter = 2\n", "config.toml:1: filter: expected"},
        Case{"highlight = \"yes\"\n", "config.toml:1: highlight: expected true or false"},
        Case{"take_format = \"mp3\"\n", "config.toml:1: take_format: expected \"wav\", \"flac\" or \"ogg\""},
        Case{"[keys]\nfly = \"F\"\n", "config.toml:2: keys.fly: no such action; ignored"},
        Case{"[keys]\ndorne = \"F\"\n",
             "config.toml:2: keys.dorne: no such action (did you mean keys.drone?); ignored"},
        Case{"\nvolumme = 3\n", "config.toml:2: volumme: no such setting (did you mean volume?); ignored"},
        Case{"colour = \"red\"\n", "config.toml:1: colour: no such setting; ignored"},
        Case{"key.drone = \"Q\"\n", "config.toml:1: [key]: no such table (did you mean [keys]?); ignored"},
        Case{"[midi.controller]\n64 = \"Y\"\n",
             "config.toml:1: [midi.controller]: no such table (did you mean [midi.controllers]?); ignored"},
        Case{"[midi]\nchannel = 2\n", "config.toml:2: midi.channel: no such setting; ignored"},
        Case{"midi = 3\n", "config.toml:1: midi: expected a table ([midi.controllers]); ignored"},
        Case{"[keys]\ndrone = 3\n", "config.toml:2: keys.drone: expected a key name"},
        Case{"scale = = 2\n", "config.toml:1: "}}) {
    std::vector<std::string> found;
    PlayerConfig config = parseConfig(c.text, "config.toml", found);
    ASSERT_EQ(found.size(), 1u) << c.text;
    EXPECT_EQ(found[0].rfind(c.warning, 0), 0u) << found[0];
    EXPECT_EQ(config.volume, 100);
    EXPECT_EQ(config.layout, Arrangement::Stacked);
  }
  // Warnings follow the file's lines, whatever order the tables are read in.
  std::vector<std::string> found;
  PlayerConfig config =
      parseConfig("[keys]\nfly = \"F\"\n[other]\nvolume = 7\n[midi]\ncontrollers = 3\n", "c.toml", found);
  EXPECT_EQ(found, (std::vector<std::string>{
                       "c.toml:2: keys.fly: no such action; ignored",
                       "c.toml:3: [other]: no such table; ignored",
                       "c.toml:6: midi.controllers: expected a table of NUMBER = \"BUTTON\"; using the defaults",
                   }));
  EXPECT_EQ(config.volume, 100);
  // A file of nothing but mistakes says the first 20 of them.
  std::string tables;
  for (int table = 0; table < 1000; table++) tables += "[t" + std::to_string(table) + "]\n";
  std::vector<std::string> many;
  parseConfig(tables, "c.toml", many);
  ASSERT_EQ(many.size(), 21u);
  EXPECT_EQ(many[0], "c.toml:1: [t0]: no such table; ignored");
  EXPECT_EQ(many[20], "c.toml: 980 more problems not shown");
}

// Keys nested deeper than any setting goes (a.a.a... = 1, [a.a.a...]) are
// refused before the TOML parser, which descends once per level and would
// run out of stack; dots in strings and comments are no nesting.
// Keys nested deeper than the parser's stack allows, and bytes beyond ASCII
// where TOML allows none, are refused before the parser sees them.
TEST(PlayerConfig, TextTheParserMishandlesIsRefused) {
  auto chain = [](int levels) {
    std::string key = "a";
    for (int level = 1; level < levels; level++) key += ".a";
    return key;
  };
  const std::string many(100000, '.');
  struct Case {
    std::string name;
    std::string text;
    std::string warning;  // "": none
  };
  const Case cases[] = {
      {"a dotted key", "scale = 3\n" + chain(100000) + " = 1\n",
       "config.toml:2: keys nested more than 256 deep; using the defaults"},
      {"a table header", "\n\n[" + chain(60000) + "]\n",
       "config.toml:3: keys nested more than 256 deep; using the defaults"},
      {"an inline table", "x = { " + chain(60000) + " = 1 }\n",
       "config.toml:1: keys nested more than 256 deep; using the defaults"},
      {"dots in a string", "scale = 3\nlayout = \"" + many + "\"\n",
       "config.toml:2: layout: expected \"stacked\", \"side\" or \"lower\"; using \"stacked\""},
      {"dots in a literal string", "scale = 3\nfilter = '" + many + "'\n", "config.toml:2: filter: expected"},
      {"dots in a multi-line string", "scale = 3\nlayout = \"\"\"\n" + many + "\n\"\"\"\n",
       "config.toml:2: layout: expected"},
      {"dots in a comment", "scale = 3 # " + many + "\n", ""},
      {"a character beyond ASCII after a value", "scale = 3\nlayout = \"side\"\xc9\xbe\n",
       "config.toml:2: a character beyond ASCII outside a string or comment; using the defaults"},
      {"a character beyond ASCII in a key", "sc\xc3\xa1le = 3\n", "config.toml:1: a character beyond ASCII"},
      {"a character beyond ASCII in a table header", "[k\xc3\xa9ys]\n", "config.toml:1: a character beyond ASCII"},
      {"a character beyond ASCII in a string", "scale = 3\nlayout = \"\xc9\xbe\"\n", "config.toml:2: layout: expected"},
      {"a character beyond ASCII in a comment", "scale = 3 # \xc9\xbe \xe2\x80\x83\n", ""},
      {"a byte order mark", "\xef\xbb\xbfscale = 3\n", ""},
      // A quote after a malformed value opens no string for the parser.
      {"a character beyond ASCII after a malformed value",
       "scale = 3\nx = { a = 1:'''b'c\xef\xba\xbf"
       "e :x\n",
       "config.toml:2: "},
      {"a float where a whole number belongs", "scale = 3\nvolume = 1e140\n",
       "config.toml:2: volume: expected a whole number from"},
      {"a character beyond ASCII in a multi-line literal string", "scale = 3\nfilter = \'\'\'\n\xc9\xbe\n\'\'\'\n",
       "config.toml:2: filter: expected"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    PlayerConfig config = parseConfig(c.text, "config.toml", found);
    if (c.warning.empty()) {
      EXPECT_TRUE(found.empty()) << c.name << ": " << found.front();
      EXPECT_EQ(config.scale, 3) << c.name;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].rfind(c.warning, 0), 0u) << c.name << ": " << found[0];
  }
  // As deep as any real file goes, and deeper, is read.
  std::vector<std::string> found;
  parseConfig(chain(200) + " = 1\n", "config.toml", found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], "config.toml:1: [a]: no such table; ignored");
}

TEST(InstrumentState, NoteNames) {
  struct Case {
    int32_t hz;
    const char* name;
  };
  for (const Case& c : {Case{0, "-"}, Case{130, "C3"}, Case{261, "C4"}, Case{277, "C#4"}, Case{293, "D4"},
                        Case{440, "A4"}, Case{523, "C5"}, Case{1172, "D6"}, Case{2216, "C#7"}}) {
    char name[8];
    EXPECT_STREQ(pixitone_note_name(c.hz, name, sizeof name), c.name) << c.hz;
  }
}

// The state seen from the pairs and buttons of a booted machine, at the
// end of a frame of a script: what the instrument then does.
TEST(InstrumentState, FollowsABootedMachine) {
  struct Case {
    const char* script;
    uint32_t frame;
    const char* state;
  };
  const Case cases[] = {
      {"", 5, "note=- hz=0 bands=2 sharp=0 drone=0 duty=4/8 A=idle B=idle X=idle"},
      {"10 touch 45 150\n", 20, "note=D4 hz=293 bands=2 sharp=0 drone=0 duty=4/8 A=idle B=idle X=idle"},
      {"10 touch 45 150\n10 down R\n", 20, "note=D#4 hz=311 bands=2 sharp=1"},
      {"10 down SELECT\n11 up SELECT\n", 12, "note=- hz=0 bands=4"},
      // Select while the key time-out of an Up runs is not taken.
      {"10 down UP\n11 up UP\n20 down SELECT\n21 up SELECT\n", 25, "note=- hz=0 bands=2 sharp=0 drone=0 duty=5/8"},
      {"10 down SELECT\n11 up SELECT\n50 touch 45 160\n", 60, "note=D6 hz=1172 bands=4"},
      {"10 down L\n11 up L\n", 12, "note=- hz=0 bands=2 sharp=0 drone=1"},
      {"10 down L\n50 up L\n", 60, "drone=0"},  // held: toggled again 31 frames on
      {"10 down DOWN\n11 up DOWN\n50 down DOWN\n51 up DOWN\n", 60, "duty=2/8"},
      {"10 down Y A\n", 20, "A=waiting B=idle X=idle"},
      {"10 down Y A\n50 touch 45 150\n", 60, "A=recording B=idle X=idle"},
      {"10 down Y B\n50 touch 45 150\n70 up B\n70 down X\n", 80, "A=idle B=idle X=recording"},
      {"10 down Y A\n50 touch 45 150\n70 lift\n80 up Y\n81 up A\n90 down A\n91 up A\n", 100, "A=playing B=idle X=idle"},
      {"10 down Y A\n50 touch 45 150\n70 lift\n80 up Y\n81 up A\n90 down A\n91 up A\n", 900, "A=idle"},
      // A control key pauses the players for its frame; they still play.
      {"10 down Y A\n50 touch 45 150\n70 lift\n80 up Y\n81 up A\n90 down A\n91 up A\n130 down UP\n131 up UP\n", 130,
       "duty=5/8 A=playing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    InputScript script = parseScript(c.script, "case");
    Session session(programs());
    session.open(script, c.frame + 1);
    while (session.frame() <= c.frame) runFrame(session, host::InputState{});
    char text[160];
    pixitone_state_describe(&session.instrument(), text, sizeof text);
    EXPECT_NE(std::string(text).find(c.state), std::string::npos) << "frame " << c.frame << ": " << text;
  }
}

TEST(InstrumentState, RecordingFollowsTheConsole) {
  // Whatever the state says about track A agrees with the console's line.
  InputScript script =
      parseScript("10 down Y A\n45 touch 45 150\n70 lift\n75 up Y\n76 up A\n100 down A\n101 up A\n", "case");
  Session session(programs());
  session.open(script, 200);
  while (session.frame() < 200) {
    runFrame(session, host::InputState{});
    std::string row4 = session.machine().consoleText()[4];
    int shown = session.instrument().track[0];
    int expected = row4.starts_with("(A) <--")   ? PIXITONE_TRACK_RECORDING
                   : row4.starts_with("(A) -->") ? PIXITONE_TRACK_PLAYING
                   : row4.starts_with("WAITING") ? PIXITONE_TRACK_WAITING
                                                 : shown;
    EXPECT_EQ(shown, expected) << "frame " << session.frame() << ": " << row4;
  }
}

TEST(Session, InputChangesBecomeScriptEvents) {
  std::vector<ScriptEvent> events;
  host::InputState none, touch{true, 45, 150, 0, false}, moved{true, 46, 150, host::kButtonY | host::kButtonA, false};
  appendInputEvents(events, 0, none, none);
  EXPECT_TRUE(events.empty());
  appendInputEvents(events, 3, none, touch);
  appendInputEvents(events, 5, touch, moved);
  appendInputEvents(events, 9, moved, none);
  std::string text;
  for (const auto& event : events) text += formatEvent(event) + "\n";
  EXPECT_EQ(text, "3 touch 45 150\n5 touch 46 150\n5 down A Y\n9 lift\n9 up A Y\n");
}

// Presses that begin and end between two frames still reach the programs.
TEST(Session, TapsShorterThanAFrameCount) {
  Session session(programs());
  auto frame = [&](const host::InputState& live) { runFrame(session, live); };
  for (int i = 0; i < 10; i++) frame({});
  session.setInput({true, 45, 150, 0, false});  // mouse down and up before the next frame
  session.setInput({});
  int32_t heard = 0;
  for (int i = 0; i < 10; i++) {
    frame({});
    heard = std::max(heard, session.instrument().liveHz);
  }
  EXPECT_EQ(heard, 293);
  EXPECT_EQ(session.instrument().liveHz, 0);  // and let go after
  session.setInput({false, 0, 0, host::kButtonL, false});
  session.setInput({});
  frame({});
  EXPECT_EQ(session.instrument().drone, 1);
  // Held longer, a press is just the input.
  for (int i = 0; i < 40; i++) frame({});
  host::InputState held{true, 45, 150, 0, false};
  session.setInput(held);
  for (int i = 0; i < 5; i++) frame(held);
  session.setInput({});
  frame({});
  EXPECT_EQ(session.input(), host::InputState{});
}

// In blocks of scanlines, a short press is held for a whole frame's lines
// from the block it entered in, wherever in the frame that is; a short
// touch until a frame end shows its tone, or kMaxTouchFrames frames.
TEST(TapLatch, ShortPressesAreHeldForAFramesScanlinesInBlocks) {
  TapLatch latch;
  latch.observe({false, 0, 0, host::kButtonL, false});
  latch.observe({});
  int ran = 0;
  for (; latch.forFrame({}).buttons == host::kButtonL && ran < 1000; ran += 48) latch.linesRan(48, std::nullopt);
  EXPECT_EQ(ran, 6 * 48);  // the first block at or past 263 lines lets go
  latch.observe({true, 45, 150, 0, false});
  latch.observe({});
  for (ran = 0; latch.forFrame({}).touching && ran < 10000; ran += 48) latch.linesRan(48, std::nullopt);
  EXPECT_EQ(ran, 44 * 48);  // 8 frames of 263 lines
  latch.observe({true, 45, 150, 0, false});
  latch.observe({});
  latch.linesRan(48, false);
  EXPECT_TRUE(latch.forFrame({}).touching);
  latch.linesRan(48, true);
  EXPECT_FALSE(latch.forFrame({}).touching);
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::filesystem::path scratchFolder(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("pixitone-player-" + name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// Input for a phrase recorded into track A, played back, and the drone.
host::InputState phraseInput(uint32_t frame) {
  host::InputState input;
  if (frame >= 20 && frame < 200) input.buttons = host::kButtonY | host::kButtonA;
  if (frame >= 40 && frame < 70) input = {true, 45, 150, input.buttons, false};
  if (frame >= 70 && frame < 110) input = {true, static_cast<int>(100 + frame % 7), 120, input.buttons, false};
  if (frame >= 300 && frame < 302) input.buttons = host::kButtonA;
  if (frame >= 350 && frame < 352) input.buttons = host::kButtonL;
  return input;
}

// Writes the take's script and WAV into dir and runs the headless runner on the
// script from the take's first frame; the take's WAV must equal the runner's.
// Returns the runner's options (programs, frames, WAV path) for further runs.
RunOptions expectTakeReplaysFromItsFirstFrame(const Take& take, const std::filesystem::path& dir, std::string* script,
                                              std::string* wav) {
  *script = (dir / "take.script").string();
  *wav = (dir / "take.wav").string();
  writeTake(take, *script, *wav);
  RunOptions options;
  options.programs = programs();
  options.frames = take.end;
  options.from = take.first;
  options.wav = (dir / "from.wav").string();
  runHeadless(loadScript(*script), options);
  EXPECT_TRUE(fileBytes(*wav) == fileBytes(options.wav)) << "the take differs from the runner's --from " << take.first;
  return options;
}

// A take in the middle of a session holds exactly its frames' sound: its
// WAV is the headless runner's from the take's script with --from, byte for
// byte, and the runner's sound from power-on ends with the take's samples.
TEST(Session, TakeIsTheRunnersSoundFromItsFirstFrame) {
  Session session(programs());
  std::size_t before = 0;
  for (uint32_t frame = 0; frame < 250; frame++) before += runFrame(session, phraseInput(frame)).size();
  session.startTake();
  EXPECT_EQ(session.takeFirst(), 250u);
  for (uint32_t frame = 250; frame < 420; frame++) runFrame(session, phraseInput(frame));
  Take take = session.stopTake();
  ASSERT_EQ(take.first, 250u);
  ASSERT_EQ(take.end, 420u);
  EXPECT_GT(take.audio.size(), 170u * 800 * 2);
  EXPECT_EQ(session.instrument().drone, 1);  // nothing was reset by the take

  auto dir = scratchFolder("take");
  std::string script, wav;
  RunOptions options = expectTakeReplaysFromItsFirstFrame(take, dir, &script, &wav);
  EXPECT_NE(fileBytes(script).find("--from 250 --frames 420"), std::string::npos);

  options.from = 0;
  options.wav = (dir / "whole.wav").string();
  runHeadless(loadScript(script), options);
  std::string taken = fileBytes(wav), whole = fileBytes(options.wav);
  constexpr std::size_t kHeader = 44;
  ASSERT_GT(taken.size(), kHeader);
  std::string takenData = taken.substr(kHeader), wholeData = whole.substr(kHeader);
  EXPECT_EQ(wholeData.size(), takenData.size() + before * 2);
  EXPECT_TRUE(wholeData.ends_with(takenData)) << "the take differs from the runner's frames 250 on";
  std::filesystem::remove_all(dir);
}

// A take in FLAC holds the take's samples, and its script says how to make
// them again.
TEST(Session, TakeInFlacHoldsItsSound) {
  Session session(programs());
  for (uint32_t frame = 0; frame < 60; frame++) runFrame(session, phraseInput(frame));
  session.startTake();
  for (uint32_t frame = 60; frame < 130; frame++) runFrame(session, phraseInput(frame));
  Take take = session.stopTake();
  auto dir = scratchFolder("flac-take");
  std::string script = (dir / "take.script").string(), flac = (dir / "take.flac").string();
  writeTakeAs(take, script, flac);
  SF_INFO info{};
  SNDFILE* sound = sf_open(flac.c_str(), SFM_READ, &info);
  ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  ASSERT_EQ(info.channels, 2);
  std::vector<int16_t> samples(static_cast<std::size_t>(info.frames) * 2);
  EXPECT_EQ(sf_readf_short(sound, samples.data(), info.frames), info.frames);
  sf_close(sound);
  EXPECT_GT(take.audio.size(), 60u * 800 * 2);
  EXPECT_TRUE(samples == take.audio);
  EXPECT_NE(fileBytes(script).find("--from 60 --frames 130 --audio " + flac), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Run in blocks of scanlines, as beside the audio device, with the input
// changing within frames: the session records each change at its frame and
// scanline, and a take started and stopped within frames replays through
// the headless runner to the same WAV, as does the whole session.
TEST(Session, BlocksOfScanlinesReplayBitForBit) {
  Session session(programs());
  constexpr int kBlock = 48;
  // The phrase's input, moved by a third of a frame so that it changes
  // within frames.
  auto input = [&] {
    return phraseInput(static_cast<uint32_t>((session.frame() * 263ull + session.line() + 90) / 263));
  };
  std::vector<int16_t> sound;
  auto run = [&] {
    std::vector<int16_t> block = runLines(session, input(), kBlock);
    sound.insert(sound.end(), block.begin(), block.end());
  };
  while (session.frame() < 250 || session.line() < 100) run();
  session.startTake();
  EXPECT_EQ(session.takeFirst(), 251u);
  while (session.frame() < 420 || session.line() < 200) run();
  Take take = session.stopTake();
  ASSERT_EQ(take.first, 251u);
  ASSERT_EQ(take.end, 420u);
  while (session.line() != 0) run();
  EXPECT_NE(session.scriptText().find(":"), std::string::npos);
  EXPECT_TRUE(std::any_of(session.events().begin(), session.events().end(),
                          [](const ScriptEvent& event) { return event.scanline != 0; }));

  auto dir = scratchFolder("blocks");
  std::string script, wav;
  RunOptions options = expectTakeReplaysFromItsFirstFrame(take, dir, &script, &wav);

  std::string saved = (dir / "session.script").string();
  saveSession(session, saved);
  options.frames = session.frame();
  options.from = 0;
  options.wav = (dir / "whole.wav").string();
  runHeadless(loadScript(saved), options);
  std::string whole = fileBytes(options.wav);
  ASSERT_EQ(whole.size(), 44 + sound.size() * 2);
  EXPECT_TRUE(std::memcmp(whole.data() + 44, sound.data(), sound.size() * 2) == 0)
      << "the session's sound differs from the runner's";
  std::filesystem::remove_all(dir);
}

// A saved session opens to the same instrument: the tracks, duty, mode and
// drone as they were, and the same sound from then on.
TEST(Session, SavedSessionOpensWhereItEnded) {
  Session played(programs());
  for (uint32_t frame = 0; frame < 400; frame++) {
    host::InputState input = phraseInput(frame);
    if (frame >= 390 && frame < 392) input.buttons |= host::kButtonSelect;  // after L's time-out
    runFrame(played, input);
  }
  auto dir = scratchFolder("session");
  std::string path = (dir / "session.script").string();
  saveSession(played, path);
  SavedSession saved = loadSession(path);
  EXPECT_EQ(saved.frames, 400u);

  Session opened(programs());
  opened.open(saved.script, saved.frames);
  host::InputState live{true, 200, 20, host::kButtonR, false};  // ignored while the session replays
  while (opened.replaying()) runFrame(opened, live);
  ASSERT_EQ(opened.frame(), 400u);
  char a[160], b[160];
  pixitone_state_describe(&played.instrument(), a, sizeof a);
  pixitone_state_describe(&opened.instrument(), b, sizeof b);
  EXPECT_STREQ(a, b);
  EXPECT_NE(std::string(a).find("bands=4 sharp=0 drone=1"), std::string::npos) << a;
  // Playing track A on both gives the same sound.
  host::InputState playA{false, 0, 0, host::kButtonA, false};
  for (int i = 0; i < 100; i++) {
    host::InputState input = i < 2 ? playA : host::InputState{};
    ASSERT_EQ(runFrame(played, input), runFrame(opened, input)) << i;
  }
  std::filesystem::remove_all(dir);
}

TEST(Session, BadSessionFileNamesItsLine) {
  auto dir = scratchFolder("bad");
  std::string path = (dir / "bad.script").string();
  std::ofstream(path) << "# pixitone session: 90 frames\n10 touch 45 150\n20 fly away\n";
  try {
    loadSession(path);
    ADD_FAILURE() << "a bad session opened";
  } catch (const ScriptError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(path + ":3:", 0), 0u) << error.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pixitone
