// The files a command reads and writes, from the user's side: an output
// never replaces an input, long names work or are refused before the run,
// a damaged module is refused by what is wrong with it, programs load when
// the temporary folder cannot hold code, an inherited ignored signal stays
// ignored, and text quoted from a file never reaches the terminal raw.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_workspace.h"

namespace {

namespace fs = std::filesystem;

using pixitone::testing::CommandResult;
using pixitone::testing::slurp;

const std::string kBuildDir = fs::path(PIXITONE_BINARY).parent_path().string();
const std::string kArm9 = kBuildDir + "/pixitone-arm9.so";
const std::string kArm7 = kBuildDir + "/pixitone-arm7.so";

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class Files : public pixitone::testing::CommandWorkspace {
 protected:
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  // Runs pixitone with variables put before it ("TMPDIR=... ").
  CommandResult pixitoneWith(const std::string& environment, const std::string& arguments) const {
    std::string err = path("stderr.txt");
    std::string command = environment + " " + std::string(PIXITONE_BINARY) + " " + arguments + " >/dev/null 2>" + err;
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(err)};
  }
  // The names in the workspace, but for the command's stderr.
  std::vector<std::string> entries(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? dir_ : fs::path(folder))) {
      std::string name = entry.path().filename().string();
      if (name != "stderr.txt") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A Standard MIDI File of one note.
std::string oneNoteMidi() {
  std::string track = std::string("\x00\x90\x3C\x40\x60\x80\x3C\x40\x00\xFF\x2F\x00", 12);
  return std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14) + "MTrk" + std::string("\x00\x00\x00", 3) +
         static_cast<char>(track.size()) + track;
}

// Every output is held against every input (and the default programs):
// refused before anything is written, the input left as it was.
TEST_F(Files, AnOutputOntoAnInputIsRefused) {
  std::string script = path("s.script"), arm9 = path("arm9.so"), arm7 = path("arm7.so"), midi = path("tune.mid");
  const std::string arm9Bytes = slurp(kArm9), arm7Bytes = slurp(kArm7);
  // The inputs afresh, for each case to find them whole.
  auto lay = [&] {
    write("s.script", "10 touch 45 150\n");
    write("arm9.so", arm9Bytes);
    write("arm7.so", arm7Bytes);
    write("tune.mid", oneNoteMidi());
    write("settings.toml", "scale = 2\n");
  };
  lay();
  fs::create_symlink(arm7, path("arm7-link.so"));
  std::string programs = "--arm9 " + arm9 + " --arm7 " + arm7 + " ";
  struct Case {
    std::string arguments;
    std::string message;  // the first line of stderr
  };
  const Case cases[] = {
      {programs + "run " + script + " --fifo " + script,
       "pixitone: --fifo would overwrite " + script + ", which SCRIPT reads; give the output a file of its own"},
      {programs + "run " + script + " --frames 20 --wav " + arm9,
       "pixitone: --wav would overwrite " + arm9 + ", which --arm9 reads; give the output a file of its own"},
      {programs + "run " + script + " --png " + path("arm7-link.so"),
       "pixitone: --png would overwrite " + arm7 + ", which --arm7 reads (" + path("arm7-link.so") +
           " is that file); give the output a file of its own"},
      {programs + "run " + script + " --shot 3=" + dir_.string() + "/./s.script",
       "pixitone: --shot 3 would overwrite " + script + ", which SCRIPT reads"},
      {programs + "run " + script + " --console 3=" + script, "pixitone: --console 3 would overwrite " + script},
      {programs + "run " + script + " --trace " + script, "pixitone: --trace would overwrite " + script},
      {programs + "run " + script + " --midi " + arm7, "pixitone: --midi would overwrite " + arm7},
      {programs + "run " + script + " --audio " + script + " --audio-format flac",
       "pixitone: --audio would overwrite " + script},
      {programs + "run " + script + " --roll " + arm9, "pixitone: --roll would overwrite " + arm9},
      {programs + "demo --wav " + arm9 + " --png " + path("demo.png"),
       "pixitone: --wav would overwrite " + arm9 + ", which --arm9 reads"},
      {programs + "demo --wav " + path("demo.wav") + " --png " + arm7,
       "pixitone: --png would overwrite " + arm7 + ", which --arm7 reads"},
      {"import-midi " + midi + " --output " + midi,
       "pixitone: --output would overwrite " + midi + ", which FILE reads; give the output a file of its own"},
      // The player makes its stats log afresh as it starts, before any window.
      {programs + "play --script " + script + " --stats " + script,
       "pixitone: --stats would overwrite " + script + ", which --script reads"},
      {programs + "play --config " + path("settings.toml") + " --stats " + path("settings.toml"),
       "pixitone: --stats would overwrite " + path("settings.toml") + ", which --config reads"},
  };
  for (const Case& c : cases) {
    lay();
    CommandResult result = pixitone(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.err;
    EXPECT_EQ(firstLine(result.err).substr(0, c.message.size()), c.message) << c.arguments;
    EXPECT_EQ(slurp(script), "10 touch 45 150\n") << c.arguments;
    EXPECT_TRUE(slurp(arm9) == arm9Bytes) << c.arguments;
    EXPECT_TRUE(slurp(arm7) == arm7Bytes) << c.arguments;
    EXPECT_TRUE(slurp(midi) == oneNoteMidi()) << c.arguments;
    EXPECT_EQ(slurp(path("settings.toml")), "scale = 2\n") << c.arguments;
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"arm7-link.so", "arm7.so", "arm9.so", "s.script", "settings.toml", "tune.mid"}))
        << c.arguments;
  }
  // A terminal or pipe both read and written is no file to replace.
  EXPECT_EQ(pixitone("run /dev/stdin --frames 3 --fifo /dev/stdout", "</dev/null >/dev/null").status, 0);
}

// The programs found beside the executable are inputs too: a copy of the
// executable with its programs stands in for the build's own.
TEST_F(Files, AnOutputOntoADefaultProgramIsRefused) {
  fs::create_directories(path("bin"));
  std::string binary = path("bin/pixitone"), arm7 = path("bin/pixitone-arm7.so");
  fs::copy_file(PIXITONE_BINARY, binary);
  fs::copy_file(kArm9, path("bin/pixitone-arm9.so"));
  fs::copy_file(kArm7, arm7);
  std::string script = write("s.script", "10 touch 45 150\n");
  std::string command = binary + " run " + script + " --fifo " + arm7 + " 2>" + path("stderr.txt");
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(firstLine(slurp(path("stderr.txt"))),
            "pixitone: --fifo would overwrite " + arm7 + ", which --arm7 reads; give the output a file of its own");
  EXPECT_TRUE(slurp(arm7) == slurp(kArm7));
}

// Names up to the longest the folder allows are written, with temporary
// names that fit beside them; a longer one is refused before the run.
TEST_F(Files, TheLongestNamesAreWritten) {
  std::string script = write("s.script", "2 touch 45 150\n");
  long longest = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 20);
  auto named = [&](char letter, const std::string& suffix) {
    return path(std::string(static_cast<std::size_t>(longest) - suffix.size(), letter) + suffix);
  };
  std::string fifo = named('f', ".txt"), png = named('p', ".png"), wav = named('w', ".wav"), shot = named('s', ".png"),
              audio = named('a', ".flac");
  CommandResult result = pixitone("run " + script + " --frames 5 --fifo " + fifo + " --png " + png + " --wav " + wav +
                                  " --shot 2=" + shot + " --audio " + audio);
  EXPECT_EQ(result.status, 0) << result.err;
  for (const std::string& file : {fifo, png, wav, shot, audio}) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(slurp(fifo), "0 10001 0\n1 10001 0\n2 10001 0\n3 10001 293\n4 10001 293\n");

  // One byte more: refused by name before anything runs.
  std::string tooLong = path(std::string(static_cast<std::size_t>(longest) + 1, 'x'));
  for (std::string option : {"--fifo", "--wav", "--trace"}) {
    auto started = std::chrono::steady_clock::now();
    CommandResult refused = pixitone("run " + script + " --frames 1000000 --fifo /dev/null " +
                                     (option == "--fifo" ? std::string("--trace") : option) + " " + tooLong);
    EXPECT_EQ(refused.status, 2) << option;
    EXPECT_EQ(firstLine(refused.err), "pixitone: cannot write " + tooLong + ": File name too long") << option;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "refused before the run";
  }
}

// A file in a folder under /dev (the shared-memory /dev/shm) is an output
// like any other: created when new, replaced whole when it exists; only the
// names of descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are written
// where they lead.
TEST_F(Files, AFileUnderDevIsReplacedWhole) {
  std::string shm = "/dev/shm/pixitone-" + std::to_string(::getpid());
  std::error_code error;
  if (!fs::create_directories(shm, error) || error) GTEST_SKIP() << "no /dev/shm here: " << error.message();
  struct Remove {
    std::string folder;
    ~Remove() { fs::remove_all(folder); }
  } remove{shm};
  std::string script = write("s.script", "1 touch 45 150\n");
  const std::string pairs = "0 10001 0\n1 10001 0\n2 10001 293\n";
  std::string fresh = shm + "/new.txt", old = shm + "/old.txt";
  std::ofstream(old) << std::string(5000, 'o');
  for (const std::string& file : {fresh, old}) {
    CommandResult result = pixitone("run " + script + " --frames 3 --fifo " + file);
    EXPECT_EQ(result.status, 0) << file << ": " << result.err;
    EXPECT_EQ(slurp(file), pairs) << file;
  }
  EXPECT_EQ(entries(shm), (std::vector<std::string>{"new.txt", "old.txt"}));
  // A descriptor's name is written through the descriptor.
  CommandResult through = pixitone("run " + script + " --frames 3 --fifo /dev/fd/3", "3>" + path("fd3.txt"));
  EXPECT_EQ(through.status, 0) << through.err;
  EXPECT_EQ(slurp(path("fd3.txt")), pairs);
  // A file of /proc is no descriptor: it is refused (no file can be made
  // beside it), never written into.
  CommandResult proc = pixitone("run " + script + " --frames 3 --fifo /proc/self/comm");
  EXPECT_EQ(proc.status, 2);
  EXPECT_TRUE(proc.err.starts_with("pixitone: cannot write /proc/self/comm: cannot create a file in /proc/"))
      << proc.err;
}

// A module cut short (or with headers that point outside it) is refused
// before it is mapped, saying what is wrong, and nothing is left in the
// temporary folder.
TEST_F(Files, ADamagedModuleIsRefusedByWhatIsWrong) {
  std::string script = write("s.script", "1 touch 45 150\n");
  std::string whole = slurp(kArm9);
  ASSERT_GT(whole.size(), 4096u);
  std::string tmp = path("tmp");
  fs::create_directories(tmp);
  struct Case {
    std::string name;
    std::string bytes;
    std::string why;  // inside "not a program module: PATH (...)"
  };
  std::string wrongPhentsize = whole;
  wrongPhentsize[54] = 20;  // e_phentsize
  const Case cases[] = {
      {"only the magic", whole.substr(0, 16), "truncated: 16 bytes, less than an ELF header (64)"},
      {"only the ELF header", whole.substr(0, 64), "truncated: the program headers end at byte"},
      {"half", whole.substr(0, whole.size() / 2), "truncated: "},
      {"a page", whole.substr(0, 4096), "truncated: segment "},
      {"one byte short", whole.substr(0, whole.size() - 1), "truncated: the section headers end at byte"},
      {"wrong program header size", wrongPhentsize, "program headers of 20 bytes, not 56"},
      {"32-bit", whole.substr(0, 4) + '\x01' + whole.substr(5), "not a 64-bit ELF file"},
  };
  for (const Case& c : cases) {
    std::string module = write("cut.so", c.bytes);
    CommandResult result = pixitoneWith("TMPDIR=" + tmp, "--arm9 " + module + " run " + script);
    EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
    std::string expected = "pixitone: not a program module: " + module + " (" + c.why;
    EXPECT_EQ(firstLine(result.err).substr(0, expected.size()), expected) << c.name << ": " << result.err;
    EXPECT_TRUE(fs::is_empty(tmp)) << c.name << ": nothing left in the temporary folder";
  }
}

// A module that ends the process as it loads (its constructor aborts)
// leaves no copy behind in the temporary folder, where copies go when they
// cannot be made in memory.
TEST_F(Files, AModuleThatAbortsAsItLoadsLeavesNoCopy) {
  std::string script = write("s.script", "1 touch 45 150\n");
  std::string tmp = path("tmp");
  fs::create_directories(tmp);
  for (const std::string& memfd : {std::string(), std::string("PIXITONE_TEST_NO_MEMFD=1")}) {
    std::string command = memfd + " TMPDIR=" + tmp + " " + PIXITONE_BINARY + " --arm9 " + PIXITONE_ABORTING_MODULE +
                          " run " + script + " 2>/dev/null";
    int status = std::system(command.c_str());
    bool aborted = (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) ||
                   (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGABRT);
    EXPECT_TRUE(aborted) << memfd << ": " << status;
    EXPECT_TRUE(fs::is_empty(tmp)) << memfd << ": nothing left in the temporary folder";
  }
  // A good program loaded through the folder: the copy goes once mapped.
  CommandResult loaded = pixitoneWith("PIXITONE_TEST_NO_MEMFD=1 TMPDIR=" + tmp, "run " + script + " --frames 2");
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_TRUE(fs::is_empty(tmp));
}

// The module's dynamic section, as offsets into its bytes.
struct DynamicEntries {
  std::size_t offset = 0, count = 0;
};
DynamicEntries dynamicEntries(const std::string& module) {
  Elf64_Ehdr header;
  std::memcpy(&header, module.data(), sizeof header);
  for (std::size_t index = 0; index < header.e_phnum; index++) {
    Elf64_Phdr segment;
    std::memcpy(&segment, module.data() + header.e_phoff + index * sizeof segment, sizeof segment);
    if (segment.p_type == PT_DYNAMIC) return {segment.p_offset, segment.p_filesz / sizeof(Elf64_Dyn)};
  }
  return {};
}

// A module whose headers say where things are in memory, wrongly: refused
// by what is wrong instead of ending in a fault (or an assertion) inside
// the dynamic loader.
TEST_F(Files, AModuleWithDamagedAddressesIsRefused) {
  std::string script = write("s.script", "1 touch 45 150\n");
  const std::string whole = slurp(kArm9);
  DynamicEntries dynamic = dynamicEntries(whole);
  ASSERT_GT(dynamic.count, 4u);
  // A copy with the dynamic entry of `tag` changed.
  auto withEntry = [&](int64_t tag, std::optional<int64_t> newTag, std::optional<uint64_t> newValue) {
    std::string bytes = whole;
    for (std::size_t index = 0; index < dynamic.count; index++) {
      Elf64_Dyn entry;
      std::size_t at = dynamic.offset + index * sizeof entry;
      std::memcpy(&entry, bytes.data() + at, sizeof entry);
      if (entry.d_tag != tag) continue;
      if (newTag) entry.d_tag = *newTag;
      if (newValue) entry.d_un.d_val = *newValue;
      std::memcpy(bytes.data() + at, &entry, sizeof entry);
      return bytes;
    }
    ADD_FAILURE() << "no dynamic entry " << tag;
    return bytes;
  };
  std::string shiftedSegment = whole;
  Elf64_Phdr second;
  std::memcpy(&second, whole.data() + 64 + sizeof second, sizeof second);
  second.p_vaddr += 0x10;
  std::memcpy(shiftedSegment.data() + 64 + sizeof second, &second, sizeof second);
  uint64_t finiAddress = 0;
  for (std::size_t index = 0; index < dynamic.count; index++) {
    Elf64_Dyn entry;
    std::memcpy(&entry, whole.data() + dynamic.offset + index * sizeof entry, sizeof entry);
    if (entry.d_tag == DT_FINI) finiAddress = entry.d_un.d_val;
  }
  ASSERT_GT(finiAddress, 3u);
  std::string shortCode = whole;
  second.p_vaddr -= 0x10;
  second.p_filesz -= 0x100;
  std::memcpy(shortCode.data() + 64 + sizeof second, &second, sizeof second);
  struct Case {
    std::string name;
    std::string bytes;
    std::string why;
  };
  const Case cases[] = {
      {"a segment moved off its alignment", shiftedSegment,
       "segment 1's address and file offset do not agree with its alignment"},
      {"code cut short in the file", shortCode, "segment 1 holds code that is not in the file"},
      {"the destructor function outside the code", withEntry(DT_FINI, std::nullopt, 0x240),
       "the dynamic section's entry 13 points outside the module's code"},
      {"the destructor function inside the code, off its section", withEntry(DT_FINI, std::nullopt, finiAddress - 3),
       "the dynamic section's entry 13 is not where the module's sections put it"},
      {"no string table", withEntry(DT_STRTAB, 0x7000, std::nullopt),
       "the dynamic section has entry 10 without entry 5"},
      {"no symbol table", withEntry(DT_SYMTAB, 0x7000, std::nullopt),
       "the dynamic section lacks its string table, symbol table or hash table"},
      {"a library name past the strings", withEntry(DT_NEEDED, std::nullopt, 0xCA000006D3),
       "the dynamic section names a string past its string table"},
      {"PLT relocations of another kind", withEntry(DT_PLTREL, std::nullopt, 0x99),
       "the dynamic section's entry 20 is 153, not 7"},
      {"relocations far away", withEntry(DT_RELA, std::nullopt, 0x7FFFFFFF0000),
       "the dynamic section places its relocations outside the loaded segments"},
      {"a constructor list far away", withEntry(DT_INIT_ARRAY, std::nullopt, 0x7FFFFFFF0000),
       "the dynamic section places its constructor list outside the loaded segments"},
      {"more relative relocations than there are", withEntry(DT_RELACOUNT, std::nullopt, 1000000),
       "the dynamic section counts more relative relocations than it has"},
  };
  for (const Case& c : cases) {
    std::string module = write("damaged.so", c.bytes);
    CommandResult result = pixitone("--arm9 " + module + " run " + script);
    EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
    EXPECT_EQ(firstLine(result.err), "pixitone: not a program module: " + module + " (" + c.why + ")") << c.name;
  }
}

// A folder where code cannot be mapped (mounted noexec) holds no copy of a
// program: programs load from memory. With that turned off too, the message
// names each place tried and why it failed. Needs a mount namespace
// (`unshare -rm`, as root or with user namespaces); skipped otherwise.
TEST_F(Files, ProgramsLoadWhenTheTemporaryFolderIsNoexec) {
  std::string script = write("s.script", "2 touch 45 150\n");
  std::string tmp = path("noexec");
  fs::create_directories(tmp);
  auto inNamespace = [&](const std::string& environment, const std::string& arguments) {
    std::string command = "unshare -rm sh -c 'mount -t tmpfs -o noexec tmpfs " + tmp + " && " + environment +
                          " TMPDIR=" + tmp + " " + PIXITONE_BINARY + " " + arguments + "' >/dev/null 2>" +
                          path("stderr.txt");
    int status = std::system(command.c_str());
    return CommandResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stderr.txt"))};
  };
  CommandResult probe = inNamespace("", "--version");
  if (probe.status != 0) GTEST_SKIP() << "cannot mount a noexec tmpfs in a namespace here: " << probe.err;

  std::string fifo = path("pairs.txt");
  CommandResult loaded = inNamespace("", "run " + script + " --frames 4 --fifo " + fifo);
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(slurp(fifo), "0 10001 0\n1 10001 0\n2 10001 0\n3 10001 293\n");

  CommandResult refused = inNamespace("PIXITONE_TEST_NO_MEMFD=1", "run " + script + " --frames 4");
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_EQ(firstLine(refused.err), "pixitone: cannot load program " + kArm9 +
                                        ": in memory: turned off (PIXITONE_TEST_NO_MEMFD); in the temporary folder " +
                                        tmp + ": it is mounted noexec");
}

// In a forked child: becomes pixitone with these arguments exactly (no
// shell between), its standard error into errFile, its output discarded.
[[noreturn]] void execPixitone(const std::vector<std::string>& arguments, const std::string& errFile) {
  int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(err, 2);
  ::dup2(null, 1);
  std::vector<char*> argv{const_cast<char*>(PIXITONE_BINARY)};
  for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execv(PIXITONE_BINARY, argv.data());
  ::_exit(127);
}

// Runs pixitone with `signal` ignored (as nohup or a shell's `&` leave it)
// or caught by default, and sends it that signal every few milliseconds
// until it ends; returns its exit status (128 + N for a signal N).
int runUnderSignals(const std::vector<std::string>& arguments, int signal, bool ignored) {
  // Held back until the child has set its disposition: sent before, it
  // would end the child as it was forked.
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, signal);
  ::sigprocmask(SIG_BLOCK, &held, &before);
  pid_t child = ::fork();
  if (child != 0) ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (child < 0) return -1;
  if (child == 0) {
    struct sigaction action {};
    action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    execPixitone(arguments, "/dev/null");
  }
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A signal ignored when pixitone starts stays ignored: the run goes on to
// its end; one that is not ignored stops it cleanly.
TEST_F(Files, AnInheritedIgnoredSignalStaysIgnored) {
  std::string script = write("s.script", "10 touch 45 150\n");
  struct Case {
    int signal;
    bool ignored;
    int status;
  };
  const Case cases[] = {{SIGHUP, true, 0}, {SIGINT, true, 0}, {SIGTERM, true, 0}, {SIGHUP, false, 128 + SIGHUP}};
  for (const Case& c : cases) {
    std::string fifo = path("pairs.txt");
    fs::remove(fifo);
    int status = runUnderSignals({"run", script, "--frames", "20000", "--fifo", fifo}, c.signal, c.ignored);
    EXPECT_EQ(status, c.status) << "signal " << c.signal << (c.ignored ? " ignored" : " caught");
    if (c.status == 0) {
      std::string pairs = slurp(fifo);
      EXPECT_TRUE(pairs.ends_with("\n19999 10001 293\n")) << "signal " << c.signal << ": the whole run is written";
    } else {
      EXPECT_FALSE(fs::exists(fifo));
    }
  }
}

// Runs pixitone with these arguments exactly (no shell between).
CommandResult runArguments(const std::vector<std::string>& arguments, const std::string& errFile) {
  pid_t child = ::fork();
  if (child < 0) return {-1, ""};
  if (child == 0) execPixitone(arguments, errFile);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(errFile)};
}

// Whether every byte is printable ASCII or a line feed.
bool plainText(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return c == '\n' || (byte >= 0x20 && byte < 0x7F);
  });
}

// Bytes from a file, or a file's name, quoted in a message come out escaped
// (a terminal never sees them raw) and cut short; text in UTF-8 is kept.
TEST_F(Files, QuotedInputIsEscaped) {
  const std::string session = "# pixitone session: 100 frames from power-on\n";
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;  // after "pixitone: PATH:"
  };
  const Case cases[] = {
      {"a JPEG", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\xFE\xD8pw lift\n", 22),
       "1: frame \"\\xFF\\xD8\\xFF\\xE0\\0\\x10JFIF\\0\\x01\\xFE\\xD8pw\" is not a number"},
      {"a session with a terminal escape",
       session + "10 \x1B[2J\xC2\x9B"
                 "31m\n",
       "2: unknown action \"\\x1B[2J\\xC2\\x9B31m\" (touch, lift, down, up, lid)"},
      {"a session with broken UTF-8", session + "10 touch \xC3\x28 \xE2\x80\xAEx\n",
       "2: touch coordinates must be whole numbers, got \"\\xC3(\" \"\\xE2\\x80\\xAEx\""},
      {"UTF-8 text", "d\xC3\xA9j\xC3\xA0 lift\n", "1: frame \"d\xC3\xA9j\xC3\xA0\" is not a number"},
      {"a long binary word", std::string(300, '\xFE') + " lift\n",
       "1: frame \"" +
           [] {
             std::string shown;
             for (int index = 0; index < 48; index++) shown += "\\xFE";
             return shown;
           }() +
           "... (300 bytes)\" is not a number"},
  };
  for (const Case& c : cases) {
    std::string file = write("garbage.script", c.bytes);
    CommandResult result = runArguments({"run", file}, path("stderr.txt"));
    EXPECT_EQ(result.status, 2) << c.name;
    EXPECT_EQ(firstLine(result.err), "pixitone: " + file + ":" + c.message) << c.name;
    if (c.name != "UTF-8 text") {
      EXPECT_TRUE(plainText(result.err)) << c.name << ": " << result.err;
    }
  }

  // File names quoted in messages: a script, an output, a program.
  std::string odd = path("odd\x1B]0;title\x07\xFF.script");
  std::string shown = path("odd\\x1B]0;title\\x07\\xFF.script");
  std::string good = write("good.script", "1 lift\n");
  const std::pair<std::vector<std::string>, std::string> named[] = {
      {{"run", odd}, "pixitone: " + shown + ": cannot read the script: No such file or directory"},
      {{"run", good, "--fifo", odd + "/pairs.txt"},
       "pixitone: cannot write " + shown + "/pairs.txt: no folder " + shown},
      {{"--arm9", odd, "run", good}, "pixitone: cannot open program " + shown + ": No such file or directory"},
      {{"jpeg", odd, path("out.png")}, "pixitone: " + shown + ": cannot read the file: No such file or directory"},
      {{"play", "--config", odd}, "pixitone: " + shown + ": cannot read the settings: No such file or directory"},
  };
  for (const auto& [arguments, message] : named) {
    CommandResult result = runArguments(arguments, path("stderr.txt"));
    EXPECT_NE(result.status, 0) << message;
    EXPECT_EQ(firstLine(result.err), message);
    EXPECT_TRUE(plainText(result.err)) << result.err;
  }
}

}  // namespace
