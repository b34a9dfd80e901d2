/*
 * Manages the files of a state folder: the lock that picks one owning player, the last session,
 * and a history of limited length. archive() moves a finished session into the history under a
 * time-stamped name and prunes the oldest, while list() shows the last session followed by the
 * history. Both take a file's age from its write time, and a rename leaves that unchanged.
 */
#include "state_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "run_error.h"
#include "session.h"

namespace pixitone {

namespace fs = std::filesystem;

namespace {

// Local time in fixed-width fields, largest first, so that names with this stamp sort by date as
// text.
std::string stamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// A file whose time cannot be read counts as written now, which sorts it among the newest.
std::time_t writtenAt(const fs::path& path) {
  std::error_code error;
  auto written = fs::last_write_time(path, error);
  if (error) return std::time(nullptr);
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
}

// A name under `directory` that no file has: BASE.EXT, BASE-2.EXT, ...
fs::path freeName(const fs::path& directory, const std::string& base, const std::string& extension) {
  // The first try has no number and the second ends in "-2". The name is only looked up, not
  // created, so the caller should use it at once.
  for (int attempt = 1;; attempt++) {
    fs::path candidate = directory / (base + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + extension);
    std::error_code error;
    if (!fs::exists(candidate, error)) return candidate;
  }
}

// The frames a session file accounts for: its header, or its last frame
// mark, near the end of the file.
uint32_t framesOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string head(256, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(file.gcount()));
  // A file shorter than 256 bytes leaves the stream in a failed state, and the seek and tellg()
  // below need that cleared.
  file.clear();
  file.seekg(0, std::ios::end);
  std::streamoff size = file.tellg();
  std::streamoff from = std::max<std::streamoff>(0, size - 4096);
  file.seekg(from);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  file.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  // The tail is read from a line's start, so that a mark in it is found.
  if (from > 0) {
    std::size_t newline = tail.find('\n');
    tail.erase(0, newline == std::string::npos ? tail.size() : newline + 1);
  }
  // The header holds the length at the start and a mark holds a later one, so the larger count is
  // the current one.
  return std::max(sessionFrames(head), sessionFrames(tail));
}

}  // namespace

StateFolder::StateFolder(std::string directory) : directory_(std::move(directory)) {
  std::error_code error;
  fs::create_directories(historyDirectory(), error);
  if (error) throw RunError("cannot make the state folder " + historyDirectory() + ": " + error.message());
}

StateFolder::~StateFolder() {
  // Closing the descriptor releases the lock.
  if (lockFd_ >= 0) ::close(lockFd_);
}

// On failure `holder` gets text for a message: the open error, or the process number that the
// owner wrote into the file. The lock itself is the flock, not the file's existence, so a lock
// file left by a dead process does not block the next player.
bool StateFolder::lock(std::string& holder) {
  std::string path = directory_ + "/lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    holder = path + ": " + std::strerror(errno);
    return false;
  }
  // LOCK_NB makes this fail at once instead of waiting for the other player to quit.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char pid[32] = {};
    ssize_t got = ::pread(fd, pid, sizeof pid - 1, 0);
    std::string text = got > 0 ? std::string(pid, static_cast<std::size_t>(got)) : "";
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    holder = text.empty() ? "another player" : "another player (process " + text + ")";
    ::close(fd);
    return false;
  }
  std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first, because "678\n" written over "12345\n" would leave "678\n5\n" and read as 6785.
  // If either call fails, only the message to another player suffers; the lock is still held.
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] ssize_t wrote = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  // Kept open for the folder's lifetime, since the lock lasts as long as the descriptor.
  lockFd_ = fd;
  return true;
}

// The process number keeps apart two players that start within the same second.
std::string StateFolder::freshHistoryPath() const {
  return freeName(historyDirectory(), "session-" + stamp(std::time(nullptr)) + "-" + std::to_string(::getpid()),
                  ".script")
      .string();
}

std::string StateFolder::archive(const std::string& path) {
  std::error_code error;
  // A missing or empty file is nothing to keep, and the empty result tells the caller that no file
  // was moved.
  if (!fs::exists(path, error) || fs::file_size(path, error) == 0) return "";
  fs::path target = freeName(historyDirectory(), "session-" + stamp(writtenAt(path)), ".script");
  fs::rename(path, target, error);
  if (error) throw RunError("cannot keep " + path + " in the history: " + error.message());
  // The newest kHistoryLength stay; names sort by time.
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(historyDirectory(), error)) {
    if (entry.path().extension() == ".script") kept.push_back(entry.path());
  }
  // Newest first by write time, with the name settling ties, so the files past kHistoryLength are
  // the oldest. The file just moved in is counted too.
  std::sort(kept.begin(), kept.end(), [](const fs::path& a, const fs::path& b) {
    return writtenAt(a) > writtenAt(b) || (writtenAt(a) == writtenAt(b) && a > b);
  });
  for (std::size_t index = kHistoryLength; index < kept.size(); index++) fs::remove(kept[index], error);
  return target.string();
}

// The file stays in its own folder, but its extension is no longer ".script", so list() and the
// pruning in archive() pass over it.
std::string StateFolder::setAside(const std::string& path) {
  fs::path from(path);
  fs::path target =
      freeName(from.parent_path(), from.filename().string() + ".unreadable-" + stamp(std::time(nullptr)), "");
  std::error_code error;
  fs::rename(from, target, error);
  if (error) throw RunError("cannot move " + path + " aside: " + error.message());
  return target.string();
}

std::vector<StateFolder::Entry> StateFolder::list() const {
  std::vector<Entry> entries;
  auto entryOf = [](const fs::path& path) {
    Entry entry;
    std::error_code error;
    entry.path = path.string();
    entry.written = writtenAt(path);
    entry.bytes = fs::file_size(path, error);
    entry.frames = framesOf(path);
    return entry;
  };
  std::error_code error;
  // The last session comes first whatever its write time, so while it exists the newest history
  // file is second.
  if (fs::exists(lastSessionPath(), error)) entries.push_back(entryOf(lastSessionPath()));
  std::vector<Entry> history;
  for (const auto& item : fs::directory_iterator(historyDirectory(), error)) {
    if (item.path().extension() == ".script") history.push_back(entryOf(item.path()));
  }
  // The same order as in archive(), so the end of the list is what gets pruned first.
  std::sort(history.begin(), history.end(), [](const Entry& a, const Entry& b) {
    return a.written > b.written || (a.written == b.written && a.path > b.path);
  });
  entries.insert(entries.end(), history.begin(), history.end());
  return entries;
}

}  // namespace pixitone
