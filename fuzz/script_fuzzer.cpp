// libFuzzer target for the input script reader: any text must be read or
// refused with a ScriptError, without reading outside it or undefined
// behaviour (built with ASan and UBSan). What is read keeps the format's
// rules (frames and scanlines never go back, touches on the lower screen,
// a known button in every press), and the script the writer renders from
// it (formatEvent, as a recorded session is written) reads back to the
// same events.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "input_script.h"

namespace {

[[noreturn]] void broken(const char* what) {
  fprintf(stderr, "script_fuzzer: %s\n", what);
  abort();
}

bool sameEvent(const pixitone::ScriptEvent& a, const pixitone::ScriptEvent& b) {
  return a.frame == b.frame && a.kind == b.kind && a.x == b.x && a.y == b.y && a.buttons == b.buttons &&
         a.scanline == b.scanline;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixitone;
  std::string text(reinterpret_cast<const char*>(data), size);
  InputScript script;
  try {
    script = parseScript(text, "fuzz");
  } catch (const ScriptError& error) {
    // A refusal names the script and the line.
    if (std::string(error.what()).rfind("fuzz:", 0) != 0) broken("a refusal without the script's name");
    return 0;
  }
  uint32_t frame = 0;
  int scanline = 0;
  std::string written;
  for (const ScriptEvent& event : script.events) {
    if (event.frame < frame || (event.frame == frame && event.scanline < scanline)) broken("events go back");
    if (event.frame > kLastEventFrame || event.scanline < 0 || event.scanline > kLastScanline) {
      broken("an event out of range");
    }
    if (event.kind == ScriptEvent::Kind::Touch && (event.x < 0 || event.x > 255 || event.y < 0 || event.y > 191)) {
      broken("a touch off the lower screen");
    }
    if ((event.kind == ScriptEvent::Kind::Down || event.kind == ScriptEvent::Kind::Up) &&
        (event.buttons == 0 || (event.buttons & ~0x0FFF) != 0)) {
      broken("a press without a known button");
    }
    frame = event.frame;
    scanline = event.scanline;
    written += formatEvent(event) + "\n";
  }
  InputScript again;
  try {
    again = parseScript(written, "written");
  } catch (const ScriptError& error) {
    fprintf(stderr, "script_fuzzer: the written script is refused: %s\n", error.what());
    abort();
  }
  if (again.events.size() != script.events.size()) broken("the written script has other events");
  for (std::size_t i = 0; i < script.events.size(); i++) {
    if (!sameEvent(script.events[i], again.events[i])) broken("the written script reads back differently");
  }
  // The apply walk over the whole script ends with every event applied.
  std::size_t next = 0;
  host::InputState state;
  if (auto last = script.lastFrame()) state = script.apply(*last, state, next);
  if (next != script.events.size()) broken("applying the script to its last frame leaves events");
  return 0;
}
