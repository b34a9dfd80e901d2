// The MIDI translation both ways, the MIDI file reader and writer, and a
// keyboard playing a booted machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "keys.h"
#include "midi_file.h"
#include "midi_import.h"
#include "midi_keyboard.h"
#include "midi_notes.h"
#include "midi_translation.h"
#include "player_config.h"
#include "run_error.h"
#include "session.h"

namespace pixitone::midi {
namespace {

ProgramPaths programs() {
  return {std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-arm9.so",
          std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-arm7.so"};
}

// Each frequency goes to its nearest note, with the remainder as a bend, and the loop turns note
// and bend back into hertz to show nothing is lost. Frequencies with no MIDI note give no value.
TEST(MidiNotes, PitchIsTheNearestNoteAndTheBendGivesTheExactHertz) {
  struct Case {
    int32_t hz;
    int note;
  };
  for (Case c : {Case{440, 69}, Case{261, 60}, Case{130, 48}, Case{554, 73}, Case{2216, 97}, Case{1046, 84}}) {
    auto pitch = pitchOfHertz(c.hz);
    ASSERT_TRUE(pitch) << c.hz;
    EXPECT_EQ(pitch->note, c.note) << c.hz;
    // The bend counts steps from the centre, and 8192 steps are worth kBendSemitones semitones, so
    // the sum is a fractional note number.
    double semitones = pitch->note + (pitch->bend - kBendCentre) * kBendSemitones / 8192.0;
    // Equal temperament, twelve semitones to a doubling, anchored at note 69 = 440 Hz.
    double hz = 440 * std::pow(2.0, (semitones - 69) / 12);
    // The tolerance is relative, 0.03 percent or about half a cent, so low and high tones are held
    // to the same accuracy.
    EXPECT_NEAR(hz, c.hz, c.hz * 0.0003) << "the bend is off for " << c.hz;
  }
  EXPECT_EQ(pitchOfHertz(440)->bend, kBendCentre);
  EXPECT_LT(pitchOfHertz(261)->bend, kBendCentre);  // 261 Hz is 4 cents under C4
  EXPECT_FALSE(pitchOfHertz(0));
  EXPECT_FALSE(pitchOfHertz(-5));
  // 100000 Hz would be about note 163, past MIDI's highest note, 127.
  EXPECT_FALSE(pitchOfHertz(100000));
}

// Notes move by whole octaves, so they keep their name, and the second argument returns the signed
// count: 33 + 24 = 57 gives 2, 110 - 24 = 86 gives -2. A note already in range resets the count to
// 0.
TEST(MidiNotes, OctavesMoveNotesIntoTheRange) {
  int octaves = 0;
  EXPECT_EQ(noteInRange(33, octaves), 57);
  EXPECT_EQ(octaves, 2);
  EXPECT_EQ(noteInRange(110, octaves), 86);
  EXPECT_EQ(octaves, -2);
  EXPECT_EQ(noteInRange(60, octaves), 60);
  EXPECT_EQ(octaves, 0);
  EXPECT_EQ(noteName(61), "C#4");
  EXPECT_EQ(noteName(0), "C-1");
}

// What the messages of one run of the translation say, one line each.
std::string describe(const std::vector<MidiMessage>& messages) {
  // Each line reads frame, status in hex, then the data bytes in decimal. A two-byte message shows
  // -1 as its second data byte, so it cannot be mistaken for a real value of 0.
  std::string text;
  for (const MidiMessage& m : messages) {
    char line[48];
    std::snprintf(line, sizeof line, "%u:%02X %d %d\n", m.frame, m.bytes[0], m.bytes[1], m.size > 2 ? m.bytes[2] : -1);
    text += line;
  }
  return text;
}

// Feeds the pairs to one Translation, a call per frame, so that state such as the sounding note
// carries over between frames. Pairs must be ordered by frame, since only neighbours with equal
// frames are grouped. Frames without pairs get no call.
std::string translate(const std::vector<FifoPair>& pairs) {
  Translation translation;
  std::vector<MidiMessage> out;
  for (std::size_t first = 0; first < pairs.size();) {
    std::size_t last = first;
    while (last < pairs.size() && pairs[last].frame == pairs[first].frame) last++;
    translation.frame(pairs[first].frame, std::span(pairs).subspan(first, last - first), out);
    first = last;
  }
  return describe(out);
}

TEST(MidiTranslation, FollowsTheSoundChannels) {
  // A pitch bend message carries its 14-bit value as two 7-bit bytes, low one first: 8192 becomes
  // "0 64".
  auto bend = [](int32_t hz) {
    int value = pitchOfHertz(hz)->bend;
    return std::to_string(value & 0x7F) + " " + std::to_string(value >> 7);
  };
  struct Case {
    const char* what;
    std::vector<FifoPair> pairs;
    std::string messages;
  };
  // The low digit of the status is the channel: 0 the touch tone, 1 to 3 tracks A, B and X, 4 the
  // drone. A bend comes before its note-on, so the note starts in tune. In the drone case the A
  // tone of frame 3 leaves no message, and A sounds again only with the tone of frame 6. In the
  // last case the duty step of frame 1 appears in frame 2, when the touch channel gets its next
  // pair, although that pair is silence.
  const std::vector<Case> cases = {
      {"a tone repeated every frame starts one note; 0 ends it",
       {{1, CMD_TOUCH_TONE, 440}, {2, CMD_TOUCH_TONE, 440}, {3, CMD_TOUCH_TONE, 0}, {4, CMD_TOUCH_TONE, 0}},
       "1:E0 " + bend(440) + "\n1:90 69 100\n3:80 69 0\n"},
      {"a new frequency ends the old note first",
       {{1, CMD_TRACK_B_TONE, 261}, {2, CMD_TRACK_B_TONE, 293}},
       "1:E2 " + bend(261) + "\n1:92 60 100\n2:82 60 0\n2:E2 " + bend(293) + "\n2:92 62 100\n"},
      {"the drone takes track A's channel and keeps it; switched off, A stays silent",
       {{1, CMD_TRACK_A_TONE, 392},
        {2, CMD_DRONE_TOGGLE, 0},
        {3, CMD_TRACK_A_TONE, 392},
        {4, CMD_DRONE_TOGGLE, 0},
        {5, CMD_TOUCH_TONE, 0},
        {6, CMD_TRACK_A_TONE, 392}},
       "1:E1 " + bend(392) + "\n1:91 67 100\n2:81 67 0\n2:E4 " + bend(130) + "\n2:94 48 100\n4:84 48 0\n6:E1 " +
           bend(392) + "\n6:91 67 100\n"},
      {"a duty step reaches the live channel with its next tone; silence and a bit-31 content end a note",
       {{1, CMD_DUTY_UP, 0}, {1, CMD_TRACK_X_TONE, 261}, {2, CMD_TOUCH_TONE, 0}, {3, CMD_TRACK_X_TONE, 0x80000000u}},
       "1:E3 " + bend(261) + "\n1:93 60 100\n2:B0 71 79\n3:83 60 0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(translate(c.pairs), c.messages) << c.what;
}

TEST(MidiFile, WrittenFilesReadBackWithTheirMessagesAndTicks) {
  Translation translation;
  std::vector<MidiMessage> messages;
  // The setup messages carry frame 100, the file's first frame, and come first in the list, so
  // each channel is prepared before its first note.
  Translation::setup(100, messages);
  std::vector<FifoPair> pairs = {{100, CMD_TOUCH_TONE, 261}, {160, CMD_TOUCH_TONE, 0}, {170, CMD_TRACK_X_TONE, 523}};
  // The three pairs have different frames, so each one is a whole frame's worth of input.
  for (const FifoPair& pair : pairs) translation.frame(pair.frame, std::span(&pair, 1), messages);
  std::string bytes = midiFileBytes(messages, 100, 400);
  MidiFile file = parseMidiFile(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(file.format, 1);
  EXPECT_EQ(file.division, kTicksPerBeat);
  // One track for the tempo, then one for each channel, which is why channel n is read from track
  // n + 1 below.
  ASSERT_EQ(file.tracks.size(), 1u + kChannels);
  ASSERT_EQ(file.tracks[0].size(), 1u);  // the tempo
  EXPECT_EQ(file.tracks[0][0].tempo, kMicrosecondsPerBeat);
  std::size_t seen = 0;
  for (int channel = 0; channel < kChannels; channel++) {
    std::vector<MidiMessage> want;
    // The expected track is the channel's own messages in their original order; the file must
    // neither reorder nor drop any.
    for (const MidiMessage& m : messages) {
      if (m.channel() == channel) want.push_back(m);
    }
    // X's note still sounds at the end: the file ends it there.
    if (channel == kTrackXChannel) want.push_back({400, 3, {0x83, 72, 0}});
    const auto& track = file.tracks[1 + channel];
    ASSERT_EQ(track.size(), want.size()) << channel;
    for (std::size_t i = 0; i < want.size(); i++, seen++) {
      // Ticks count from the file's first frame, so a message of frame 100 lands on tick 0.
      EXPECT_EQ(track[i].tick, tickOfFrame(want[i].frame - 100));
      EXPECT_EQ(track[i].status, want[i].bytes[0]);
      EXPECT_EQ(track[i].data1, want[i].bytes[1]);
      EXPECT_EQ(track[i].data2, want[i].bytes[2]);
    }
  }
  // Guards against comparing nearly empty tracks: the two notes account for six events with their
  // bends and endings, so the setup messages must supply the rest.
  EXPECT_GT(seen, 40u);
  // 300 frames at 59.8261 a second, 1920 ticks a second.
  EXPECT_EQ(tickOfFrame(300), 9628u);
  TempoMap tempo(file);
  // A tick lasts about half a millisecond, so rounding a frame to a whole tick stays within the
  // tolerance.
  EXPECT_NEAR(tempo.seconds(tickOfFrame(300)), 300 / host::Machine::kFramesPerSecond, 1e-3);
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::string header(int format, int tracks, int division = 96) {
  // The explicit length 8 keeps the zero bytes of the literal, which would otherwise end the
  // string. The numbers are big-endian, as the format requires; format fits in its low byte here.
  return std::string("MThd\0\0\0\x06", 8) + char(0) + char(format) + char(tracks >> 8) + char(tracks & 0xFF) +
         char(division >> 8) + char(division & 0xFF);
}
// Puts the chunk name and the big-endian byte count before the events. The count comes from the
// string's size, so callers must build events containing zero bytes with an explicit length.
std::string track(const std::string& events) {
  uint32_t n = static_cast<uint32_t>(events.size());
  return std::string("MTrk") + char(n >> 24) + char((n >> 16) & 0xFF) + char((n >> 8) & 0xFF) + char(n & 0xFF) + events;
}
// Delta time 0, then the end-of-track meta event with no data. Without the length the string would
// be empty, since its first byte is zero.
const std::string kEnd("\x00\xFF\x2F\x00", 4);

// Each damaged file must raise MidiFileError with a message containing the given reason, so a file
// refused on other grounds fails the test too.
TEST(MidiFile, RefusesWhatIsNotAStandardMidiFileSayingWhy) {
  struct Case {
    std::string bytes;
    const char* reason;
  };
  // The truncated track declares 8 bytes of events but is cut to 12 bytes in all, 8 of them chunk
  // header, which leaves 4. Running status is refused twice: with no status before it, and after a
  // meta event, which cancels the one in force. The lengths 8F FF FF 7F and 8F FF 7F decode to
  // 33554431 and 262143 bytes, far more than the track holds. In division 0xE700 the high byte is
  // -25, meaning 25 frames a second, and the low byte gives the 0 ticks.
  const std::vector<Case> cases = {
      {"RIFF....WAVEfmt ", "not a Standard MIDI File"},
      {"MThd", "not a Standard MIDI File"},
      {std::string("MThd\0\0\0\x02", 8) + std::string(8, '\0'), "a header of 2 bytes"},
      {header(3, 1) + track(kEnd), "format 3"},
      {header(0, 2) + track(kEnd) + track(kEnd), "format 0 with 2 tracks"},
      {header(1, 1, 0) + track(kEnd), "0 ticks a beat"},
      {header(1, 1, 0xE700) + track(kEnd), "0 ticks a SMPTE frame"},
      {header(1, 3) + track(kEnd), "declares 3 tracks, the file has 1"},
      {header(1, 1) + track(std::string("\x00\x90\x3C\x40", 4) + kEnd).substr(0, 12), "truncated track"},
      {header(1, 1) + track(std::string("\x00\x3C\x40", 3) + kEnd), "running status"},
      {header(1, 1) + track(std::string("\x00\xFF\x01\x00\x00\x3C\x40", 7) + kEnd), "running status"},
      {header(1, 1) + track(std::string("\xFF\xFF\xFF\xFF\x7F\x90\x3C\x40", 8) + kEnd), "longer than four bytes"},
      {header(1, 1) + track(std::string("\x00\xFF\x01\x8F\xFF\xFF\x7F", 7) + kEnd), "a meta event of"},
      {header(1, 1) + track(std::string("\x00\xF0\x8F\xFF\x7F", 5) + kEnd), "a system exclusive event of"},
      {header(1, 1) + track(std::string("\x00\xF4", 2) + kEnd), "status byte 0xF4"},
      {header(1, 1) + track(std::string("\x00\x90\x3C", 3)), "ends inside a channel message"},
      {header(1, 1) + track(std::string("\x00\x90\x3C\xC0", 4) + kEnd), "top bit set"},
      {header(1, 1) + track(std::string("\x00\xFF\x51\x02\x07\xA1", 6) + kEnd), "a tempo change of 2 bytes"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = bytesOf(c.bytes);
    try {
      parseMidiFile(bytes);
      // Reached only if the parser did not throw.
      ADD_FAILURE() << "accepted, should refuse: " << c.reason;
    } catch (const MidiFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
  // Chunks of other kinds are skipped; a track may end without its end event.
  std::vector<uint8_t> fine = bytesOf(header(1, 1) + "XFIH" + std::string("\0\0\0\x02", 4) + "ab" +
                                      track(std::string("\x00\x90\x3C\x40\x10\x3C\x00", 7)));
  MidiFile file = parseMidiFile(fine);
  ASSERT_EQ(file.tracks.size(), 1u);
  ASSERT_EQ(file.tracks[0].size(), 2u);
  // Delta times add up: 0 for the first note, then 0x10 = 16.
  EXPECT_EQ(file.tracks[0][1].tick, 16u);
  // The second event has velocity 0, yet the parser keeps it as a note-on; reading it as a note's
  // end is left to the users of the events.
  EXPECT_EQ(file.tracks[0][1].status, 0x90);  // running status inside the track
}

TEST(MidiFile, TempoChangesAndSmpteTimeTicks) {
  MidiFile file;
  file.format = 1;
  file.division = 100;
  // At 100 ticks a beat, the first 200 ticks take a second per 100 and later ones a quarter
  // second. Tick 300 is therefore 2 + 0.25 = 2.25 seconds.
  file.tracks = {{{0, 0xFF, 0, 0, 1000000}, {200, 0xFF, 0, 0, 250000}}};
  TempoMap tempo(file);
  EXPECT_DOUBLE_EQ(tempo.seconds(100), 1.0);
  EXPECT_DOUBLE_EQ(tempo.seconds(300), 2.25);
  file.division = 0xE728;  // 25 frames a second, 40 ticks a frame
  // SMPTE time makes 25 * 40 = 1000 ticks a second, and the tempo events still in the file have no
  // effect.
  EXPECT_DOUBLE_EQ(TempoMap(file).seconds(1000), 1.0);
}

TEST(MidiImport, ANoteStruckAgainLiftsTheStylusForAFrame) {
  MidiFile file;
  file.division = 96;
  // Two beats of C4 then C4 again, at 120 beats a minute (no tempo event).
  file.tracks = {{{0, 0x90, 60, 64}, {96, 0x80, 60, 0}, {96, 0x90, 60, 64}, {192, 0x80, 60, 0}}};
  ImportedMelody melody = importMelody(file, std::nullopt);
  std::string text;
  for (const ScriptEvent& event : melody.events) text += formatEvent(event) + "\n";
  // The first note's end and the second's start share tick 96, which is frame 40. The lift takes
  // that frame and the new touch moves to 41; with no lift between them, two touches at the same
  // place would be one long note.
  uint32_t half = kImportLeadFrames + 30;  // half a second: 29.9 frames
  EXPECT_EQ(text, "10 touch 15 100\n" + std::to_string(half) + " lift\n" + std::to_string(half + 1) +
                      " touch 15 100\n" + std::to_string(kImportLeadFrames + 60) + " lift\n");
  EXPECT_EQ(melody.notes, 2u);
  EXPECT_THROW(importMelody(file, 1), MidiFileError);
}

// The callback gets the notes done and the total. The total must be right from the first call, and
// the last call must report every note.
TEST(MidiImport, SaysHowFarItIsInTheFilesNotes) {
  struct Case {
    const char* name;
    uint64_t notes;
    std::vector<uint64_t> told;  // what the import says, in order
  };
  const std::vector<Case> cases = {
      {"a short melody: only the end", 3, {3}},
      {"a long one: every 4096 notes, then the end", 10000, {4096, 8192, 10000}},
  };
  for (const Case& c : cases) {
    MidiFile file;
    file.division = 96;
    file.tracks.resize(1);
    for (uint64_t index = 0; index < c.notes; index++) {
      auto note = static_cast<uint8_t>(48 + index % 24);
      // Notes start 48 ticks apart and last 24, so none overlap, and neighbouring notes differ in
      // pitch. No note is lost to another, and the count stays exactly c.notes.
      file.tracks[0].push_back({index * 48, 0x90, note, 64});
      file.tracks[0].push_back({index * 48 + 24, 0x80, note, 0});
    }
    std::vector<uint64_t> told;
    ImportedMelody melody = importMelody(file, std::nullopt, [&](uint64_t done, uint64_t total) {
      EXPECT_EQ(total, c.notes) << c.name;
      told.push_back(done);
    });
    EXPECT_EQ(told, c.told) << c.name;
    EXPECT_EQ(melody.notes, c.notes) << c.name;
  }
}

// A keyboard on a booted machine: each note's live tone is its place's
// frequency, the nearest note of which is the note played.
TEST(MidiKeyboard, PlaysEveryNoteOfItsRangeOnTheMachine) {
  Session session(programs());
  Keyboard keyboard;
  // After each frame the keyboard is told the machine's band setting and live tone, and may answer
  // that its input has changed. That input must be set before the next frame, because a note can
  // need button presses spread over several frames.
  auto run = [&](int frames) {
    for (int i = 0; i < frames; i++) {
      session.runFrame();
      if (keyboard.frameEnded(session.instrument().fourBands, session.instrument().liveHz))
        session.setInput(keyboard.apply({}));
    }
  };
  // Hands over one MIDI message as a player's device would, and passes the input on only when the
  // keyboard says it changed.
  auto send = [&](uint8_t status, int note, int value) {
    const uint8_t bytes[3] = {status, static_cast<uint8_t>(note), static_cast<uint8_t>(value)};
    if (keyboard.message(bytes)) session.setInput(keyboard.apply({}));
  };
  run(5);
  std::vector<int> notes;
  for (int note = kLowestNote; note <= kHighestNote; note++) notes.push_back(note);
  // These two lie outside the range, so the loop also covers transposed notes.
  notes.push_back(30);   // F#1: up three octaves to F#4
  notes.push_back(120);  // C9: down three octaves to C6
  bool selectSaid = false;
  for (int note : notes) {
    send(0x90, note, 100);
    for (const std::string& notice : keyboard.takeNotices())
      selectSaid = selectSaid || notice.find("Select") != std::string::npos;
    int octaves = 0;
    int played = noteInRange(note, octaves);
    int32_t hz = 0;
    // The note may need the bands switched first, so its tone is awaited for up to 40 frames
    // instead of being expected at once.
    for (int frame = 0; frame < 40 && hz == 0; frame++) {
      run(1);
      hz = session.instrument().liveHz;
    }
    ASSERT_GT(hz, 0) << "note " << note << " did not sound";
    run(2);
    // The tone must be exactly the frequency of the note's place; the next check shows that this
    // place is also the right one for the note.
    EXPECT_EQ(session.instrument().liveHz, placeOfNote(played).hz) << noteName(note);
    EXPECT_EQ(pitchOfHertz(session.instrument().liveHz)->note, played) << noteName(note);
    send(0x80, note, 0);
    run(3);
    // Silence here matters to the next round as well: a tone left over would end its wait at once
    // and be taken for the new note.
    EXPECT_EQ(session.instrument().liveHz, 0) << noteName(note) << " did not stop";
  }
  EXPECT_TRUE(selectSaid);
  // The bands were switched on the way through the range, which is also when the notice about
  // Select is expected.
  EXPECT_EQ(session.instrument().fourBands, 1);

  // A chord: the highest note sounds, and on its release the one below.
  send(0x90, 60, 100);
  send(0x90, 67, 100);
  run(4);
  EXPECT_EQ(session.instrument().liveHz, 392);
  send(0x90, 67, 0);  // note-on at velocity 0 ends a note
  run(3);
  EXPECT_EQ(session.instrument().liveHz, 261);
  send(0x80, 60, 0);
  // The sustain pedal holds Y, controller 83 holds L: the drone goes on.
  send(0xB0, 64, 127);
  // Only the keyboard's answer is examined; the pedal is released before another frame runs.
  EXPECT_TRUE(keyboard.apply({}).buttons & host::kButtonY);
  send(0xB0, 64, 0);
  send(0xB0, 83, 127);
  run(2);
  send(0xB0, 83, 0);
  run(40);
  // The drone stays on long after L is released, so the press of two frames counted as one toggle.
  EXPECT_EQ(session.instrument().drone, 1);
}

// A bad entry costs only itself: 200 is beyond MIDI's controller numbers, which end at 127, and
// "Q" is no button, so each gives a warning while the other entries are kept.
TEST(MidiSettings, ControllersTakeButtonNamesAndBadEntriesAreNamed) {
  std::vector<std::string> warnings;
  PlayerConfig config = parseConfig("[midi.controllers]\n64 = \"Y\"\n20 = [\"Y\", \"A\"]\n200 = \"X\"\n21 = \"Q\"\n",
                                    "config.toml", warnings);
  ASSERT_TRUE(config.midiControllers);
  EXPECT_EQ(*config.midiControllers,
            (ControllerButtons{{64, host::kButtonY}, {20, static_cast<uint16_t>(host::kButtonY | host::kButtonA)}}));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("config.toml:"), std::string::npos);
  // The warnings are joined because their order does not matter here.
  EXPECT_NE((warnings[0] + warnings[1]).find("midi.controllers.200"), std::string::npos);
  EXPECT_NE((warnings[0] + warnings[1]).find("midi.controllers.21"), std::string::npos);
  // Without the table, the defaults: the sustain pedal holds Y.
  EXPECT_FALSE(parseConfig("scale = 2\n", "config.toml", warnings).midiControllers);
  Keyboard keyboard(*config.midiControllers);
  // One controller can hold several buttons, and a value of 100 counts as pressed, not just 127.
  const uint8_t pedal[3] = {0xB0, 20, 100};
  EXPECT_TRUE(keyboard.message(pedal));
  EXPECT_EQ(keyboard.apply({}).buttons, host::kButtonY | host::kButtonA);
}

// A take started while a note sounds: its MIDI file starts with that note
// and ends it where the stylus lifted; the three files are written or none.
TEST(MidiTake, WritesItsMidiFileBesideTheWavOrNothing) {
  Session session(programs());
  host::InputState touch;
  touch.touching = true;
  touch.touchX = 165;  // column 5, the unchanged band: 440 Hz
  touch.touchY = 150;
  session.setInput(touch);
  // The tone must already sound when the take starts, so that its note-on falls before the take's
  // first frame.
  for (int i = 0; i < 20; i++) session.runFrame();
  ASSERT_EQ(session.instrument().liveHz, 440);
  session.startTake();
  uint32_t first = session.takeFirst();
  for (int i = 0; i < 30; i++) session.runFrame();
  session.setInput({});
  uint32_t lifted = 0;
  for (int i = 0; i < 30; i++) {
    session.runFrame();
    // The session's frame number has already moved on when runFrame returns, so the frame just run
    // is one less. Only the first silent frame is kept.
    if (lifted == 0 && session.instrument().liveHz == 0) lifted = session.frame() - 1;
  }
  Take take = session.stopTake();
  // Also fails if the tone never stopped, as lifted would still be 0.
  ASSERT_GT(lifted, first);

  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pixitone-midi-take-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::string base = (folder / "take").string();
  writeTake(take, base + ".script", base + ".wav", {{base + ".mid", midiFileBytes(take.midi, take.first, take.end)}});
  std::ifstream in(base + ".mid", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MidiFile file = parseMidiFile(bytes);
  std::vector<FileEvent> notes;
  for (const FileEvent& event : file.tracks[1 + kLiveChannel]) {
    // The mask drops the channel and the bit that tells note-on from note-off: 0x80 and 0x90 both
    // give 0x80, while a controller's 0xB0 gives 0xA0 and a bend's 0xE0 stays 0xE0.
    if ((event.status & 0xE0) == 0x80) notes.push_back(event);
  }
  ASSERT_EQ(notes.size(), 2u);
  // The note began before the take, so the file starts it on tick 0.
  EXPECT_EQ(notes[0].tick, 0u);
  EXPECT_EQ(notes[0].status, 0x90);
  EXPECT_EQ(notes[0].data1, 69);
  EXPECT_EQ(notes[1].status, 0x80);
  EXPECT_EQ(notes[1].tick, tickOfFrame(lifted - first));

  std::string other = (folder / "other").string();
  // The folder "missing" does not exist, so the MIDI file cannot be written. The script and the
  // WAV could be, which makes their absence afterwards the proof that a failed take leaves nothing
  // behind.
  EXPECT_THROW(
      writeTake(take, other + ".script", other + ".wav", {{(folder / "missing" / "other.mid").string(), "MThd"}}),
      pixitone::RunError);
  EXPECT_FALSE(std::filesystem::exists(other + ".script"));
  EXPECT_FALSE(std::filesystem::exists(other + ".wav"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pixitone::midi
