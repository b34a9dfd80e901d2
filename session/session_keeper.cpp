/*
 * Decides which file a session is read from and which file the new one is written to. The
 * constructor tries for the folder's lock, and owner_ then steers the rest: the owner writes the
 * last-session file, another player a fresh history file. find() must run before start(), because
 * start() moves the last session into the history and updates foundPath_ to match.
 */
#include "session_keeper.h"

#include <filesystem>

#include "printable_text.h"
#include "run_error.h"

namespace pixitone {

void SessionKeeper::note(const std::string& message) { messages_.push_back("pixitone: " + message); }

SessionKeeper::SessionKeeper(const std::string& stateDirectory) : folder_(stateDirectory) {
  std::string holder;
  owner_ = folder_.lock(holder);
  journalPath_ = owner_ ? folder_.lastSessionPath() : folder_.freshHistoryPath();
  if (!owner_) {
    note(holder + " is playing and keeps " + folder_.lastSessionPath() + "; this player's session goes to " +
         journalPath_);
  }
}

std::optional<SavedSession> SessionKeeper::find(const SessionChoice& choice) {
  std::string path = choice.path;
  bool recovering = false;
  // A history place wins over a path, and a path over resume. Place 1 is index 0 of the list,
  // which is the last session when that file exists.
  if (choice.previous > 0) {
    std::vector<StateFolder::Entry> sessions = folder_.list();
    if (choice.previous > static_cast<int>(sessions.size())) {
      throw UsageError("--previous " + std::to_string(choice.previous) + ": there are " +
                       std::to_string(sessions.size()) + " kept sessions (`pixitone sessions` lists them)");
    }
    path = sessions[static_cast<std::size_t>(choice.previous - 1)].path;
    recovering = true;
  } else if (choice.resume && path.empty()) {
    path = folder_.lastSessionPath();
    recovering = true;
    if (!std::filesystem::exists(path)) {
      note("no session to resume in " + folder_.directory() + "; starting fresh");
      return std::nullopt;
    }
  }
  if (path.empty()) return std::nullopt;
  try {
    // Set before reading so that start() can follow the file if it moves; a script error clears it
    // again.
    foundPath_ = path;
    // A file named by path is read strictly; only the player's own kept files may lose a cut last
    // line.
    if (!recovering) return loadSession(path);
    // A file the player was writing when it was killed may end in half a line.
    RecoveredSession recovered = recoverSession(path);
    if (recovered.droppedLines > 0) {
      note(printablePath(path) + ": the last line was cut off mid-write; " + std::to_string(recovered.droppedLines) +
           " line dropped, every whole line kept");
    }
    return std::move(recovered.session);
  } catch (const ScriptError& error) {
    messages_.push_back(error.what());  // as the script reader words it
    // The player's own file is kept for whoever can mend it, never written over.
    if (recovering && owner_) note("the unreadable session is moved aside to " + folder_.setAside(path));
    note("the session is not opened; starting fresh");
    foundPath_.clear();
    return std::nullopt;
  }
}

SessionJournal& SessionKeeper::start(Session& session) {
  // Archiving has to come before the journal's first open, which truncates whatever is at its
  // path.
  if (owner_) {
    try {
      std::string kept = folder_.archive(folder_.lastSessionPath());
      if (foundPath_ == folder_.lastSessionPath()) foundPath_ = kept;
    } catch (const RunError& error) {
      // The old session could not be moved, so this one is written elsewhere and leaves it intact.
      journalPath_ = folder_.freshHistoryPath();
      note(std::string(error.what()) + "; this session goes to " + journalPath_);
    }
  }
  journal_ = std::make_unique<SessionJournal>(journalPath_);
  // Once the finished file is in the history, its old path is free to use again. If archiving
  // fails, or the journal was already in a history file, the finished file stays where it is and
  // the next session gets a fresh path. The lambda holds `this`, so the keeper must not move while
  // the journal can call it.
  journal_->setRotation([this](const std::string& finished) {
    if (owner_ && finished == folder_.lastSessionPath()) {
      try {
        folder_.archive(finished);
        return finished;
      } catch (const RunError& error) {
        note(error.what());
      }
    }
    return folder_.freshHistoryPath();
  });
  session.setListener(journal_.get());
  return *journal_;
}

std::string SessionKeeper::continueHint() const {
  // The journal is asked for its path because a rotation may have changed it since start().
  if (journal_ && journal_->path() == folder_.lastSessionPath()) return "play --resume continues it";
  return "play --session " + (journal_ ? journal_->path() : journalPath_) + " continues it";
}

}  // namespace pixitone
