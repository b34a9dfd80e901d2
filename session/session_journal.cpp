/*
 * Turns a session's listener calls into script lines in a memory buffer and appends them to one
 * file. Both powerOn() and opened() go through start(), which closes the old file, lets the
 * rotation choose a path and writes a new header. Events and frame marks then gather in buffer_
 * until flush() writes them out, or sync() also pushes them to the disk. recoverSession() reads
 * such a file back.
 */
#include "session_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace pixitone {

namespace {

constexpr auto kFlushInterval = std::chrono::milliseconds(500);
constexpr auto kSyncInterval = std::chrono::seconds(1);

bool isButtonChange(ScriptEvent::Kind kind) {
  return kind != ScriptEvent::Kind::Touch && kind != ScriptEvent::Kind::Lift;
}

}  // namespace

SessionJournal::SessionJournal(std::string path) : path_(std::move(path)) {}

SessionJournal::~SessionJournal() {
  if (fd_ < 0) return;
  sync();
  ::close(fd_);
}

// The first failure is kept until a flush empties the buffer or start() begins again; later ones
// do not replace it.
void SessionJournal::fail(const std::string& what, int error) {
  if (error_.empty()) error_ = path_ + ": " + what + ": " + std::strerror(error);
}

void SessionJournal::start(uint32_t frames) {
  if (fd_ >= 0) {
    // The old file gets its last lines before the rotation can move it. Without content or a
    // rotation the path stays the same, and the open below truncates that file.
    sync();
    ::close(fd_);
    fd_ = -1;
    if (hasContent_ && rotation_) path_ = rotation_(path_);
  }
  buffer_.clear();
  error_.clear();
  hasContent_ = false;
  // The header carries this count, so sync() adds no mark until another frame has run.
  frames_ = markedFrames_ = frames;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    fail("cannot keep the session", errno);
    return;
  }
  buffer_ = sessionHeader(frames);
  flush();
  lastFlush_ = lastSync_ = std::chrono::steady_clock::now();
}

void SessionJournal::powerOn() { start(0); }

void SessionJournal::opened(const std::vector<ScriptEvent>& events, uint32_t frames) {
  start(frames);
  for (const auto& event : events) buffer_ += formatEvent(event) + "\n";
  hasContent_ = frames > 0;
  sync();
}

void SessionJournal::event(const ScriptEvent& event) {
  buffer_ += formatEvent(event);
  buffer_ += '\n';
  hasContent_ = true;
  if (isButtonChange(event.kind)) flush();
}

void SessionJournal::frameEnded(uint32_t frame) {
  // After opening 100 frames, frame 99 gives 100 and is skipped; frame 100 makes the count 101.
  if (frame + 1 <= frames_) return;  // an opened session's frames, already counted
  frames_ = frame + 1;
  hasContent_ = true;
  auto now = std::chrono::steady_clock::now();
  if (now - lastSync_ >= kSyncInterval) {
    sync();
  } else if (now - lastFlush_ >= kFlushInterval) {
    buffer_ += "# frames: " + std::to_string(frames_) + "\n";
    markedFrames_ = frames_;
    flush();
  }
}

void SessionJournal::flush() {
  // Stamped even if the write fails, so frameEnded() does not retry on each frame.
  lastFlush_ = std::chrono::steady_clock::now();
  if (fd_ < 0 || buffer_.empty()) return;
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      fail("cannot write the session", wrote < 0 ? errno : ENOSPC);
      // Whatever did not go out is kept for the next try.
      buffer_.erase(0, done);
      return;
    }
    done += static_cast<std::size_t>(wrote);
  }
  buffer_.clear();
  error_.clear();  // a disk that had no room has room again
}

bool SessionJournal::sync() {
  if (fd_ < 0) return ok();
  if (frames_ != markedFrames_) {
    buffer_ += "# frames: " + std::to_string(frames_) + "\n";
    markedFrames_ = frames_;
  }
  flush();
  // Bytes still in the buffer mean that flush() failed and set the error, so there is no sync to
  // try.
  if (buffer_.empty() && ::fdatasync(fd_) != 0) fail("cannot sync the session to the disk", errno);
  lastSync_ = std::chrono::steady_clock::now();
  return ok() && buffer_.empty();
}

RecoveredSession recoverSession(const std::string& path) {
  RecoveredSession recovered;
  std::string text = readScriptFile(path, kMaxScriptBytes, kMaxSessionBytes);
  // A file ending in "a\nb" is cut back to "a\n"; one with no line end at all becomes empty.
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') {
    std::size_t end = text.find_last_of("\r\n");
    text.resize(end == std::string::npos ? 0 : end + 1);
    recovered.droppedLines = 1;
  }
  recovered.session.script = parseScript(text, path);
  recovered.session.frames = sessionFrames(text);
  return recovered;
}

}  // namespace pixitone
