// How the player keeps its sessions, without a window: the session being
// played is written as it goes to the state folder's last-session.script
// (the one there before goes to the history first), a second player keeps
// its own in a history file, and a saved session to open is found by path,
// as the one to resume, or by its place in the history. Every message for
// the person at the terminal is handed back in `messages`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session.h"
#include "session_journal.h"
#include "state_folder.h"

namespace pixitone {

struct SessionChoice {
  std::string path;     // a saved session file to open
  bool resume = false;  // the session kept at the last quit
  int previous = 0;     // the Nth session that `pixitone sessions` lists
};

class SessionKeeper {
 public:
  // Takes the state folder (and its lock, if free); throws RunError.
  explicit SessionKeeper(const std::string& stateDirectory);

  // The saved session the choice names, or nothing: no choice, nothing to
  // resume, or a file that cannot be read (moved aside when it is the
  // player's own). Throws UsageError for a place the history does not have.
  std::optional<SavedSession> find(const SessionChoice& choice);

  // Keeps the last session in the history and starts writing this one:
  // the session's listener from here on. Call after find().
  SessionJournal& start(Session& session);
  SessionJournal& journal() { return *journal_; }

  // The lines to print so far (whole lines, "pixitone: ..." or a script's
  // own "FILE:LINE: ..."); taken, so each shows once.
  std::vector<std::string> takeMessages() { return std::exchange(messages_, {}); }
  bool owner() const { return owner_; }
  // Where the session find() gave is now (start() may have moved it to the
  // history), for opening it again; empty when it gave none.
  const std::string& foundPath() const { return foundPath_; }
  // How to continue the session the journal holds.
  std::string continueHint() const;

 private:
  StateFolder folder_;
  bool owner_ = false;
  std::string journalPath_;
  std::string foundPath_;
  std::unique_ptr<SessionJournal> journal_;
  std::vector<std::string> messages_;

  void note(const std::string& message);
};

}  // namespace pixitone
