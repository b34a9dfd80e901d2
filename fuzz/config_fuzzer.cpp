// libFuzzer target for the player's settings file (config.toml): any text
// must give settings, with a warning for each problem, without an exception
// escaping, reading outside it or undefined behaviour (built with ASan and
// UBSan). Every warning names the file and a line, and every setting the
// parse keeps lies in its documented range.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "player_config.h"

namespace {

[[noreturn]] void broken(const char* what) {
  fprintf(stderr, "config_fuzzer: %s\n", what);
  abort();
}

bool within(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> warnings;
  pixitone::PlayerConfig config = pixitone::parseConfig(text, "config.toml", warnings);
  for (std::size_t index = 0; index < warnings.size(); index++) {
    const std::string& warning = warnings[index];
    // After the 20 shown, one line counts the rest.
    if (index == 20 && index + 1 == warnings.size() && warning.starts_with("config.toml: ") &&
        warning.ends_with(" not shown")) {
      continue;
    }
    std::size_t digits = warning.find_first_not_of("0123456789", 12);
    if (warning.rfind("config.toml:", 0) != 0 || digits == 12 || digits == std::string::npos ||
        warning[digits] != ':') {
      fprintf(stderr, "config_fuzzer: a warning without FILE:LINE: %s\n", warning.c_str());
      abort();
    }
  }
  if (!within(config.scale, 1, 8) || !within(config.volume, 0, 100) || !within(config.audioBuffer, 64, 2048) ||
      !within(config.tempo, 30, 300) || !within(config.beatsPerBar, 1, 12) || !within(config.countInBars, 0, 8)) {
    broken("a setting out of its range");
  }
  for (const auto& [action, keys] : config.keys) {
    if (keys.empty()) broken("an action bound to no key");
  }
  if (config.midiControllers) {
    for (const auto& [controller, buttons] : *config.midiControllers) {
      if (!within(controller, 0, 119) || buttons == 0) broken("a controller out of range or without buttons");
    }
  }
  return 0;
}
