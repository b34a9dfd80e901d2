// libFuzzer target for saved session files as the player opens them: a file
// named with --session (loadSession) and the player's own journal, kept
// and recovered after a kill (recoverSession: a half-written last line is
// dropped). Any file must be read or refused with a ScriptError, without
// reading outside it or undefined behaviour (built with ASan and UBSan).
// A file whose last line is whole reads the same both ways; and a session
// read, written again by the journal (SessionJournal::opened, as the player
// starts keeping an opened session) reads back to the same events and the
// same length.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input_script.h"
#include "session.h"
#include "session_journal.h"

namespace {

using namespace pixitone;

[[noreturn]] void broken(const char* what) {
  fprintf(stderr, "session_fuzzer: %s\n", what);
  abort();
}

// Files in memory, named by their /proc path, so that the readers open
// them as they open any file.
struct MemoryFile {
  int fd;
  std::string path;
  explicit MemoryFile(const char* name) : fd(memfd_create(name, MFD_CLOEXEC)) {
    if (fd < 0) broken("no memory file");
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void set(const uint8_t* data, size_t size) const {
    if (ftruncate(fd, 0) != 0) broken("cannot empty a memory file");
    for (size_t done = 0; done < size;) {
      ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      if (wrote <= 0) broken("cannot fill a memory file");
      done += static_cast<size_t>(wrote);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryFile input("session"), written("journal");
  input.set(data, size);
  RecoveredSession recovered;
  bool readable = true;
  try {
    recovered = recoverSession(input.path);
  } catch (const ScriptError&) {
    readable = false;
  }
  bool whole = size == 0 || data[size - 1] == '\n' || data[size - 1] == '\r';
  if (whole && recovered.droppedLines != 0) broken("a line dropped from a file that ends a line");
  try {
    SavedSession loaded = loadSession(input.path);
    if (whole && !readable) broken("a whole file opens but does not recover");
    if (whole && (!sameInput(loaded.script.events, recovered.session.script.events) ||
                  loaded.frames != recovered.session.frames)) {
      broken("opening and recovering a whole file differ");
    }
  } catch (const ScriptError& error) {
    if (whole && readable) broken("a whole file recovers but does not open");
    if (std::string(error.what()).rfind(input.path, 0) != 0) broken("a refusal without the file's name");
  }
  if (!readable) return 0;
  const SavedSession& session = recovered.session;
  uint32_t frames = replayFrames(session);
  if (frames < session.frames) broken("a replay shorter than the session's own count");
  if (auto last = session.script.lastFrame(); last && frames <= *last) broken("a replay that stops before an event");
  try {
    checkReplayLength(session);
  } catch (const ScriptError&) {
    if (frames <= kMaxReplayFrames) broken("a session within a day refused");
  }
  {
    SessionJournal journal(written.path);
    journal.opened(session.script.events, frames);
    if (!journal.ok()) broken("the journal cannot write the session");
  }
  SavedSession back;
  try {
    back = loadSession(written.path);
  } catch (const ScriptError& error) {
    fprintf(stderr, "session_fuzzer: the journal's file is refused: %s\n", error.what());
    abort();
  }
  if (!sameInput(back.script.events, session.script.events)) broken("the journal's file has other events");
  if (replayFrames(back) != frames) broken("the journal's file has another length");
  return 0;
}
