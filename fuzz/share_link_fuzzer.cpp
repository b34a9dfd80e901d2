// libFuzzer target for the shared link's session bytes (the page inflates a
// link into them and asks the session core for the session file they stand
// for): any bytes must be unpacked or refused with a ScriptError, without
// reading outside them or undefined behaviour (built with ASan and UBSan).
// Both ways round: bytes that unpack to a session the script reader takes
// pack again to bytes that unpack to the same text; and the same input
// read as a script, when the reader takes it, packs and unpacks to the
// same events and frames (a session no front end would open, longer than
// a day, is never packed).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <span>
#include <string>
#include <vector>

#include "input_script.h"
#include "session.h"
#include "share_link.h"

namespace {

using pixitone::ScriptEvent;

[[noreturn]] void broken(const char* what) {
  fprintf(stderr, "share_link_fuzzer: %s\n", what);
  abort();
}

// The text of packed bytes, which must unpack: they came from packSession.
std::string unpackOwn(const std::vector<uint8_t>& bytes) {
  try {
    return pixitone::unpackSession(bytes);
  } catch (const pixitone::ScriptError& error) {
    fprintf(stderr, "share_link_fuzzer: packed bytes are refused: %s\n", error.what());
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixitone;
  // The bytes as a link carries them.
  try {
    std::string text = unpackSession(std::span(data, size));
    if (text.rfind(kSessionHeader, 0) != 0) broken("an unpacked session without its header");
    InputScript script;
    bool readable = true;
    try {
      script = parseScript(text, "link");
    } catch (const ScriptError&) {
      readable = false;  // a touch off the screen, a frame past a run's last event
    }
    if (readable && unpackOwn(packSession(script.events, sessionFrames(text))) != text) {
      broken("unpacking, packing and unpacking again gives another session");
    }
  } catch (const ScriptError& error) {
    if (std::string(error.what()).rfind("byte ", 0) != 0) broken("a refusal that does not name the byte");
  }
  // The same input as a session file, packed for a link.
  std::string source(reinterpret_cast<const char*>(data), size);
  InputScript script;
  try {
    script = parseScript(source, "script");
  } catch (const ScriptError&) {
    return 0;
  }
  uint32_t frames = sessionFrames(source);
  // Only a session a front end opens is ever packed (longer ones are
  // refused before they replay: checkReplayLength).
  if (frames > kMaxReplayFrames) return 0;
  std::string text = unpackOwn(packSession(script.events, frames));
  if (sessionFrames(text) != frames) broken("the frame count changes through a link");
  InputScript back;
  try {
    back = parseScript(text, "unpacked");
  } catch (const ScriptError& error) {
    fprintf(stderr, "share_link_fuzzer: an unpacked script is refused: %s\n", error.what());
    abort();
  }
  if (!sameInput(script.events, back.events)) broken("the events change through a link");
  return 0;
}
