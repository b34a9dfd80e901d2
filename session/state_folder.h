// The player's state folder ($XDG_STATE_HOME/pixitone): the session being
// played (last-session.script, written as it goes), the history of the
// sessions before it (sessions/, the newest kHistoryLength), and a lock
// that keeps a second player from writing over the first one's session.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace pixitone {

class StateFolder {
 public:
  static constexpr std::size_t kHistoryLength = 20;

  // Creates the folder and its history folder; throws RunError.
  explicit StateFolder(std::string directory);
  ~StateFolder();
  StateFolder(const StateFolder&) = delete;
  StateFolder& operator=(const StateFolder&) = delete;

  // Takes the folder's lock for as long as this object lives. False when
  // another process holds it; `holder` then says which, if it can tell.
  bool lock(std::string& holder);

  const std::string& directory() const { return directory_; }
  std::string lastSessionPath() const { return directory_ + "/last-session.script"; }
  std::string historyDirectory() const { return directory_ + "/sessions"; }
  // A file of the history for a session that starts now (a second player's).
  std::string freshHistoryPath() const;

  // Moves a finished session file into the history, named by the time it
  // was last written, and lets the oldest go past kHistoryLength. Returns
  // the new path, or "" when there was nothing to keep. Throws RunError.
  std::string archive(const std::string& path);
  // Moves a file that cannot be read aside (NAME.unreadable-STAMP) so that
  // nothing writes over it; returns the new path. Throws RunError.
  std::string setAside(const std::string& path);

  struct Entry {
    std::string path;
    std::time_t written = 0;
    uint32_t frames = 0;
    uintmax_t bytes = 0;
  };
  // The session being played (if any) first, then the history, newest first.
  std::vector<Entry> list() const;

 private:
  std::string directory_;
  int lockFd_ = -1;
};

}  // namespace pixitone
