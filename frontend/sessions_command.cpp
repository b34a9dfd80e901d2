#include "sessions_command.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "machine.h"
#include "player_config.h"
#include "run_error.h"
#include "state_folder.h"

namespace pixitone {

int listSessions(std::ostream& out) {
  StateFolder state(stateDirectory());
  std::vector<StateFolder::Entry> sessions = state.list();
  if (sessions.empty()) {
    out << "No sessions kept yet in " << state.directory() << " (the player keeps every session it plays).\n";
    return 0;
  }
  out << "Sessions kept in " << state.directory() << ", newest first (open one with: pixitone play --previous N):\n";
  int number = 1;
  for (const auto& entry : sessions) {
    std::tm local{};
    localtime_r(&entry.written, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    double seconds = entry.frames / host::Machine::kFramesPerSecond;
    char line[96];
    std::snprintf(line, sizeof line, "%3d  %s  %3d:%04.1f  %9u frames  ", number++, when,
                  static_cast<int>(seconds) / 60, seconds - 60 * (static_cast<int>(seconds) / 60), entry.frames);
    out << line << std::filesystem::relative(entry.path, state.directory()).string() << "\n";
  }
  return 0;
}

}  // namespace pixitone
