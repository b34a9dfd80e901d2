// The observed instrument state (session/instrument_state) follows the main
// program's key handling from outside, from each frame's buttons and the
// pairs the sound processor takes. Here both real programs run a table of
// input scripts, and after every frame the observer's state is held against
// the programs' own variables, read from the loaded modules: a rule changed
// on one side only fails at the first frame where the two part.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "buttons.h"
#include "fifo_pairs.h"
#include "instrument_run.h"
#include "instrument_state.h"
#include "session.h"

namespace pixitone::testing {
namespace {

// The pairs the sound processor took in the frame that ended last, as code,
// content, code, content ... The one place that knows where pairs come from.
std::vector<uint32_t> pairWordsOf(const Session& session) {
  std::vector<uint32_t> words;
  for (const FifoPair& pair : session.framePairs()) {
    words.push_back(pair.code);
    words.push_back(pair.content);
  }
  return words;
}

// Every symbol of a program module with its address in the file, local ones
// included: the statics of a function are not exported, so the dynamic
// loader does not find them, but the module's symbol table names them.
std::map<std::string, uint64_t> moduleSymbols(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::map<std::string, uint64_t> symbols;
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
      bytes[EI_CLASS] != ELFCLASS64) {
    ADD_FAILURE() << path << " is not a 64-bit ELF module";
    return symbols;
  }
  std::memcpy(&header, bytes.data(), sizeof header);
  auto section = [&](std::size_t index) {
    Elf64_Shdr entry{};
    std::size_t at = header.e_shoff + index * header.e_shentsize;
    if (index < header.e_shnum && at + sizeof entry <= bytes.size())
      std::memcpy(&entry, bytes.data() + at, sizeof entry);
    return entry;
  };
  for (std::size_t index = 0; index < header.e_shnum; index++) {
    const Elf64_Shdr table = section(index);
    if (table.sh_type != SHT_SYMTAB) continue;
    const Elf64_Shdr names = section(table.sh_link);
    for (uint64_t at = table.sh_offset; at + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      if (at + sizeof symbol > bytes.size()) break;
      std::memcpy(&symbol, bytes.data() + at, sizeof symbol);
      if (names.sh_offset + symbol.st_name >= bytes.size()) continue;
      symbols[std::string(bytes.c_str() + names.sh_offset + symbol.st_name)] = symbol.st_value;
    }
  }
  if (symbols.empty()) ADD_FAILURE() << path << " has no symbol table (stripped?)";
  return symbols;
}

// A static of a function without parameters, and a static at file scope, as
// the compiler names them. The glue builds each program's main as
// pixitoneProgramMain.
std::string functionStatic(const std::string& function, const std::string& name) {
  return "_ZZ" + std::to_string(function.size()) + function + "vE" + std::to_string(name.size()) + name;
}
std::string mainStatic(const std::string& name) { return functionStatic("pixitoneProgramMain", name); }
std::string fileStatic(const std::string& name) { return "_ZL" + std::to_string(name.size()) + name; }

// A variable of a loaded program, found by its symbol; null (and a failure)
// if the module has no such symbol.
const volatile int32_t* programVariable(const host::Machine& machine, host::CpuId cpu, const std::string& name) {
  static const std::map<std::string, uint64_t> arm9 = moduleSymbols(instrumentProgram("arm9"));
  static const std::map<std::string, uint64_t> arm7 = moduleSymbols(instrumentProgram("arm7"));
  const std::map<std::string, uint64_t>& symbols = cpu == host::CpuId::Arm9 ? arm9 : arm7;
  auto anchor = symbols.find(PIXITONE_PROGRAM_CPU);
  auto found = symbols.find(name);
  auto* loaded = static_cast<const char*>(machine.programSymbol(cpu, PIXITONE_PROGRAM_CPU));
  if (anchor == symbols.end() || found == symbols.end() || loaded == nullptr) {
    ADD_FAILURE() << host::processorName(cpu) << " has no variable " << name;
    return nullptr;
  }
  return reinterpret_cast<const volatile int32_t*>(loaded - anchor->second + found->second);
}

// What the programs hold of what the observer follows.
struct ProgramState {
  explicit ProgramState(const host::Machine& machine)
      : keyPressTimeout(programVariable(machine, host::CpuId::Arm9, mainStatic("keyPressTimeout"))),
        octaveDoublingMode(programVariable(machine, host::CpuId::Arm9, mainStatic("octaveDoublingMode"))),
        recordingFlag(programVariable(machine, host::CpuId::Arm9, mainStatic("recordingFlag"))),
        touchedSinceRecording(programVariable(machine, host::CpuId::Arm9, mainStatic("touchedSinceRecording"))),
        playbackFlag{programVariable(machine, host::CpuId::Arm9, mainStatic("playbackFlagA")),
                     programVariable(machine, host::CpuId::Arm9, mainStatic("playbackFlagB")),
                     programVariable(machine, host::CpuId::Arm9, mainStatic("playbackFlagX"))},
        heldKeys(programVariable(machine, host::CpuId::Arm9, fileStatic("heldKeys"))),
        waveDuty(programVariable(machine, host::CpuId::Arm7, functionStatic("fifoHandler", "waveDuty"))),
        droneEnabled(programVariable(machine, host::CpuId::Arm7, functionStatic("fifoHandler", "droneEnabled"))) {}

  bool found() const {
    for (const volatile int32_t* variable :
         {keyPressTimeout, octaveDoublingMode, recordingFlag, touchedSinceRecording, playbackFlag[0], playbackFlag[1],
          playbackFlag[2], heldKeys, waveDuty, droneEnabled}) {
      if (variable == nullptr) return false;
    }
    return true;
  }

  const volatile int32_t* keyPressTimeout;
  const volatile int32_t* octaveDoublingMode;
  const volatile int32_t* recordingFlag;
  const volatile int32_t* touchedSinceRecording;
  const volatile int32_t* playbackFlag[PIXITONE_TRACKS];
  const volatile int32_t* heldKeys;  // the main processor's last key scan
  const volatile int32_t* waveDuty;
  const volatile int32_t* droneEnabled;
};

// The differences between the observer and the programs, "" when they agree.
std::string differences(const PixitoneInstrumentState& observed, const ProgramState& program) {
  struct Field {
    const char* name;
    int64_t observed;
    int64_t program;
  };
  std::vector<Field> fields = {
      {"key time-out", observed.keyTimeout, *program.keyPressTimeout},
      {"four bands", observed.fourBands, *program.octaveDoublingMode},
      {"R held", observed.sharp, (*program.heldKeys & KEY_R) != 0},
      {"recording", observed.recorderOn, *program.recordingFlag},
      {"touched since the recording started", observed.touchedSinceStart, *program.touchedSinceRecording},
      {"duty code", observed.dutyCode, *program.waveDuty},
      {"drone", observed.drone, *program.droneEnabled},
  };
  static const char* const kPlaying[PIXITONE_TRACKS] = {"track A playing", "track B playing", "track X playing"};
  for (int track = 0; track < PIXITONE_TRACKS; track++) {
    // A track shown as recording or waiting may still have its player on
    // (recording moved to it from another track); the recorder fields above
    // cover those frames.
    int shown = observed.track[track];
    if (shown == PIXITONE_TRACK_PLAYING || shown == PIXITONE_TRACK_IDLE) {
      fields.push_back({kPlaying[track], shown == PIXITONE_TRACK_PLAYING, *program.playbackFlag[track]});
    }
  }
  std::string text;
  for (const Field& field : fields) {
    if (field.observed == field.program) continue;
    text += std::string(text.empty() ? "" : "; ") + field.name + ": observer " + std::to_string(field.observed) +
            ", program " + std::to_string(field.program);
  }
  return text;
}

std::string describePairs(const std::vector<uint32_t>& words) {
  std::string text;
  for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
    text += (i ? " (" : "(") + std::to_string(words[i]) + "," + std::to_string(words[i + 1]) + ")";
  }
  return text.empty() ? "none" : text;
}

struct GuardCase {
  const char* id;  // the test's name
  const char* name;
  const char* script;
  uint32_t frames;
  // Where the script has led by then, as the observer describes it, so
  // that a case whose script does not do what it says fails too.
  uint32_t checkFrame;
  const char* expected;
  const char* message = "";  // the console's first message row then, if given
};

void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.name; }

class InstrumentStateGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(InstrumentStateGuard, AgreesWithTheProgramsAtEveryFrame) {
  static const auto arm9 = host::ProgramImage::fromFile(instrumentProgram("arm9"));
  static const auto arm7 = host::ProgramImage::fromFile(instrumentProgram("arm7"));
  const GuardCase& c = GetParam();
  SessionOptions options;
  options.renderAudio = false;
  options.keepEvents = false;
  Session session(arm9, arm7, options);
  session.open(parseScript(c.script, c.id), c.frames);
  const ProgramState program(session.machine());
  ASSERT_TRUE(program.found());

  PixitoneInstrumentState observed;
  pixitone_state_reset(&observed);
  std::string described;
  while (session.replaying()) {
    session.runReplay(1);
    const uint32_t frame = session.frame() - 1;
    const std::vector<uint32_t> words = pairWordsOf(session);
    const uint16_t buttons = session.input().buttons;
    pixitone_state_frame(&observed, buttons, words.data(), words.size() / 2);
    const std::string different = differences(observed, program);
    if (!different.empty()) {
      char held[8];
      std::snprintf(held, sizeof held, "0x%04X", buttons);
      FAIL() << c.name << "\nframe " << frame << ": " << different << " (buttons " << held << ", pairs "
             << describePairs(words) << ")";
    }
    if (frame == c.checkFrame) {
      char text[160];
      described = pixitone_state_describe(&observed, text, sizeof text);
      if (*c.message) {
        EXPECT_EQ(session.machine().consoleText()[4], c.message) << c.name << ", frame " << frame;
      }
    }
  }
  EXPECT_NE(described.find(c.expected), std::string::npos)
      << c.name << ", frame " << c.checkFrame << ": " << described << " has no " << c.expected;
}

// Frames: the main processor handles keys from the first pass on; a touch
// reaches it a frame after it is set.
const GuardCase kCases[] = {
    {"KeyTimeout", "key time-out: Up held acts every 31 frames, Up and Down together only as Up, L before Select",
     "10 down UP\n100 up UP\n110 down UP DOWN\n120 up UP DOWN\n160 down L SELECT\n170 up L SELECT\n", 220, 200,
     "bands=2 sharp=0 drone=1 duty=8/8"},
    {"TwoBands", "two bands: rows 99 and 100 of a column, the last column's right edge",
     "10 touch 45 99\n20 touch 45 100\n30 touch 255 20\n40 lift\n", 60, 35, "hz=261 bands=2"},
    {"FourBands", "four bands: Select switches them on, again only restarts the time-out",
     "10 down SELECT\n11 up SELECT\n50 touch 160 49\n60 touch 160 100\n70 touch 160 101\n80 touch 160 151\n"
     "90 lift\n100 down SELECT\n101 up SELECT\n",
     150, 85, "hz=1760 bands=4"},
    {"Sharp", "R picks the sharp column", "10 down R\n12 touch 70 150\n30 up R\n40 lift\n", 60, 20,
     "hz=349 bands=2 sharp=1"},
    {"DutySteps", "duty steps up and down, past zero", "10 down UP\n75 up UP\n80 down DOWN\n330 up DOWN\n", 350, 340,
     "duty=7/8"},
    {"Drone", "the drone on and off while touching and while track A plays",
     "10 down L\n11 up L\n20 touch 45 150\n60 lift\n62 down A\n63 up A\n100 down L\n101 up L\n", 140, 80,
     "drone=1 duty=4/8 A=playing"},
    {"TrackA", "track A records and plays to its end",
     "10 down Y A\n30 touch 45 150\n60 touch 135 150\n90 lift\n100 up Y\n101 up A\n110 down A\n111 up A\n", 930, 500,
     "A=playing B=idle X=idle"},
    {"TrackB", "track B records and plays", "10 down Y B\n45 touch 75 50\n80 lift\n95 up Y B\n120 down B\n121 up B\n",
     300, 200, "A=idle B=playing X=idle"},
    {"TrackXWhileBPlays", "track X records while B plays, then plays with it",
     "10 down B\n11 up B\n20 down Y X\n50 touch 200 150\n80 lift\n90 up Y X\n100 down X\n101 up X\n", 300, 60,
     "B=playing X=recording"},
    {"RecordingMovesAndStops", "recording moves from A to B, and Y let go with A held stops it and plays A",
     "10 down Y A\n30 touch 45 150\n50 up A\n50 down B\n70 lift\n80 up B\n80 down A\n90 up Y\n100 up A\n", 200, 95,
     "A=playing"},
    {"RecordingStopsPlayer", "a recording started on a playing track stops its player",
     "10 down A\n11 up A\n50 down Y A\n60 touch 45 150\n70 lift\n80 up Y A\n", 120, 55, "A=waiting"},
    {"MemoryFull", "memory full: a recording held past 800 frames",
     "10 down Y A\n20 touch 45 150\n900 lift\n910 up Y A\n", 930, 880, "A=recording", "Memory full."},
};

INSTANTIATE_TEST_SUITE_P(Cases, InstrumentStateGuard, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GuardCase>& param) { return std::string(param.param.id); });

}  // namespace
}  // namespace pixitone::testing
