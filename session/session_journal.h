// The session written as it goes, so that a crash, a lost display or a
// power cut loses at most a second of it. The file is an input script that
// `pixitone play --session` and `pixitone run` read: a header, then every
// event of the session's input log as it is recorded, and now and then a
// comment with the frames run so far ("# frames: N"), which gives the
// session's length when nothing was played for a while. Button and lid
// changes are written at once, everything else at least once a second of
// play, and the file is synced to the disk once a second, at every take's
// end and when the player quits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "session.h"

namespace pixitone {

class SessionJournal final : public SessionListener {
 public:
  // Writes nothing until the first power-on or opened session; set it as the
  // session's listener before that.
  explicit SessionJournal(std::string path);
  ~SessionJournal();
  SessionJournal(const SessionJournal&) = delete;
  SessionJournal& operator=(const SessionJournal&) = delete;

  // Called with the path of a finished session before the journal starts a
  // new one (a power-on, a new session opened): keeps it (in the history)
  // and returns the path for the new one.
  using Rotation = std::function<std::string(const std::string& finishedPath)>;
  void setRotation(Rotation rotation) { rotation_ = std::move(rotation); }

  void powerOn() override;
  void opened(const std::vector<ScriptEvent>& events, uint32_t frames) override;
  void event(const ScriptEvent& event) override;
  void frameEnded(uint32_t frame) override;

  // Writes what is buffered and the frames run, and syncs the file to the
  // disk. False (and error()) if anything the journal wrote failed.
  bool sync();
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  // Frames the file accounts for.
  uint32_t frames() const { return frames_; }

 private:
  void start(uint32_t frames);
  void flush();
  void fail(const std::string& what, int error);

  std::string path_;
  Rotation rotation_;
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
  uint32_t frames_ = 0;        // frames run (or the opened session's length)
  uint32_t markedFrames_ = 0;  // the last frame count written
  bool hasContent_ = false;    // events or frames worth keeping
  std::chrono::steady_clock::time_point lastFlush_;
  std::chrono::steady_clock::time_point lastSync_;
};

// A session file whose last line was cut mid-write (the process was killed
// while writing it) loses that line; the rest is read as usual.
struct RecoveredSession {
  SavedSession session;
  std::size_t droppedLines = 0;
};
RecoveredSession recoverSession(const std::string& path);

}  // namespace pixitone
