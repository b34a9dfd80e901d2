#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "interrupt.h"
#include "printable_text.h"

namespace pixitone {

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

std::string reason(int error) { return std::strerror(error); }

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw RunError("cannot write " + printablePath(path) + ": " + why);
}

// The names of open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N:
// the shell's redirections) are written where they lead, never replaced,
// even when they lead to a regular file. Any other path under /dev or /proc
// is what it is: a device is written directly, a file in /dev/shm replaced
// like any other file.
bool isDescriptorPath(const std::string& path) {
  if (path == "/dev/stdin" || path == "/dev/stdout" || path == "/dev/stderr" || path.starts_with("/dev/fd/") ||
      path.starts_with("/proc/self/fd/") || path.starts_with("/proc/thread-self/fd/")) {
    return true;
  }
  if (!path.starts_with("/proc/")) return false;
  std::size_t digits = path.find_first_not_of("0123456789", 6);
  return digits > 6 && digits != std::string::npos && path.compare(digits, 4, "/fd/") == 0;
}

bool isStandardOutput(const std::string& path) {
  return path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

std::string folderOf(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

// The mode a newly created file gets (0666 less the umask), read without
// changing the umask, which other threads may rely on.
mode_t newFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

struct Destination {
  bool direct = false;
  std::string target;  // the regular file to replace (links followed)
  bool exists = false;
  mode_t mode = 0;
};

Destination resolve(const std::string& path) {
  if (path.empty()) throw RunError("cannot write \"\": the path is empty");
  Destination destination;
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) refuse(path, "it is a directory");
    if (!S_ISREG(status.st_mode) || isDescriptorPath(path)) {
      destination.direct = true;
      return destination;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) refuse(path, reason(errno));
    destination.target = resolved;
    destination.exists = true;
    destination.mode = status.st_mode & 07777;
    return destination;
  }
  int error = errno;
  if (error != ENOENT) refuse(path, reason(error));
  struct stat link;
  if (::lstat(path.c_str(), &link) == 0) refuse(path, "it is a symbolic link to a missing file");
  if (isDescriptorPath(path)) refuse(path, reason(ENOENT));
  std::string folder = folderOf(path);
  struct stat folderStatus;
  if (::stat(folder.c_str(), &folderStatus) != 0) {
    int folderError = errno;
    refuse(path, folderError == ENOENT ? "no folder " + printablePath(folder)
                                       : printablePath(folder) + ": " + reason(folderError));
  }
  if (!S_ISDIR(folderStatus.st_mode)) refuse(path, printablePath(folder) + " is not a folder");
  destination.target = path;
  return destination;
}

// Temporary files are named .pixitone-XXXXXX (or .pixitone-PID-N once an
// unnamed one is complete) whatever the target's name, so that any name the
// folder allows can be written: a name built from the target's would not
// fit beside a target of nearly the longest name.
std::string hiddenName(const std::string& target) { return folderOf(target) + "/.pixitone-"; }

// The longest temporary name: ".pixitone-" and two 10-digit numbers.
constexpr std::size_t kLongestTemporaryName = 10 + 10 + 1 + 10;

// Whether the folder can hold the temporary file's name; refuses otherwise.
void checkTemporaryName(const std::string& originalPath, const std::string& folder) {
  long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest >= 0 && static_cast<std::size_t>(longest) < kLongestTemporaryName) {
    refuse(originalPath, printablePath(folder) + " allows names of only " + std::to_string(longest) +
                             " bytes, and the file is written under a temporary name of up to " +
                             std::to_string(kLongestTemporaryName) + " first");
  }
  if (folder.size() + 1 + kLongestTemporaryName >= PATH_MAX) {
    refuse(originalPath, "its folder's path is too long for the temporary file written beside it first (" +
                             std::to_string(folder.size()) + " bytes, at most " +
                             std::to_string(PATH_MAX - 2 - kLongestTemporaryName) + ")");
  }
}

// A new file beside target; returns its descriptor. Where the file system
// allows, the file has no name until it is complete (O_TMPFILE), so that
// nothing is left behind even when the process ends without unwinding (the
// machine's watchdog, SIGKILL, a crash in a program module); elsewhere it is
// created exclusively under a hidden name, left in temporary.
int createTemporary(const std::string& originalPath, const std::string& target, std::string& temporary) {
  static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
  temporary.clear();
  if (canName) {
    int fd = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    int error = errno;
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
      refuse(originalPath, "cannot create a file in " + printablePath(folderOf(target)) + ": " + reason(error));
    }
  }
  std::string name = hiddenName(target) + "XXXXXX";
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    refuse(originalPath, "cannot create a file in " + printablePath(folderOf(target)) + ": " + reason(error));
  }
  temporary.assign(pattern.data());
  return fd;
}

}  // namespace

void checkOutputPath(const std::string& path) {
  Destination destination = resolve(path);
  if (destination.direct) {
    if (::access(path.c_str(), W_OK) != 0) refuse(path, reason(errno));
    return;
  }
  if (destination.exists && ::access(destination.target.c_str(), W_OK) != 0) refuse(path, reason(errno));
  checkTemporaryName(path, folderOf(destination.target));
  std::string temporary;
  int fd = createTemporary(path, destination.target, temporary);
  ::close(fd);
  if (!temporary.empty()) ::unlink(temporary.c_str());
}

std::string outputIdentity(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) {
    return "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
  return "path " + (error ? path : canonical.string());
}

namespace {

// The key of a path that names a regular file or nothing yet, else nothing.
std::optional<std::string> replaceableIdentity(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return std::nullopt;
  return outputIdentity(path);
}

}  // namespace

void refuseOutputOntoInputs(const NamedFile& output, const std::vector<NamedFile>& inputs) {
  std::optional<std::string> written = replaceableIdentity(output.path);
  if (!written) return;
  for (const NamedFile& input : inputs) {
    // An input that is not there is reported as such when it is read.
    struct stat status;
    if (input.path.empty() || ::stat(input.path.c_str(), &status) != 0) continue;
    if (replaceableIdentity(input.path) != written) continue;
    std::string spelling = output.path == input.path ? "" : " (" + printablePath(output.path) + " is that file)";
    throw UsageError(output.option + " would overwrite " + printablePath(input.path) + ", which " + input.option +
                     " reads" + spelling + "; give the output a file of its own");
  }
}

bool isDiscardingOutput(const std::string& path) {
  struct stat status, null;
  return ::stat(path.c_str(), &status) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(status.st_mode) &&
         status.st_rdev == null.st_rdev;
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
  Destination destination = resolve(path);
  if (destination.direct) {
    if (isStandardOutput(path)) {
      fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    } else {
      for (;;) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ >= 0 || errno != EINTR) break;
        throwIfInterrupted();
      }
    }
    if (fd_ < 0) refuse(path, reason(errno));
    struct stat status;
    // Patching bytes in place needs a regular file written from its start,
    // not one opened for appending (pwrite would append).
    int flags = ::fcntl(fd_, F_GETFL);
    seekable_ = ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
                ::lseek(fd_, 0, SEEK_CUR) == 0;
  } else {
    target_ = destination.target;
    fd_ = createTemporary(path, target_, temporary_);
    unnamed_ = temporary_.empty();
    if (::fchmod(fd_, destination.exists ? destination.mode : newFileMode()) != 0) fail(errno);
    seekable_ = true;
  }
  buffer_.resize(kBufferSize);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::fail(int error) const { refuse(path_, reason(error)); }

void OutputFile::writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t count = ::write(fd_, data, size);
    if (count < 0) {
      if (errno == EINTR) {
        throwIfInterrupted();
        continue;
      }
      fail(errno);
    }
    if (count == 0) fail(EIO);
    data += count;
    size -= static_cast<std::size_t>(count);
  }
}

void OutputFile::flush() {
  if (buffered_ == 0) return;
  writeAll(buffer_.data(), buffered_);
  buffered_ = 0;
}

void OutputFile::write(const void* data, std::size_t size) {
  if (size == 0) return;  // data may be null then (an empty vector's)
  const char* bytes = static_cast<const char*>(data);
  written_ += size;
  if (buffered_ + size > buffer_.size()) {
    flush();
    if (size >= buffer_.size()) {
      writeAll(bytes, size);
      return;
    }
  }
  std::memcpy(buffer_.data() + buffered_, bytes, size);
  buffered_ += size;
}

char* OutputFile::room(std::size_t bytes) {
  if (buffered_ + bytes > buffer_.size()) {
    flush();
    if (bytes > buffer_.size()) buffer_.resize(bytes);
  }
  return buffer_.data() + buffered_;
}

void OutputFile::wrote(std::size_t bytes) {
  buffered_ += bytes;
  written_ += bytes;
}

void OutputFile::writeAt(uint64_t offset, const void* data, std::size_t size) {
  if (!seekable_) refuse(path_, "it cannot be rewritten in place");
  flush();
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t count = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
    if (count < 0) {
      if (errno == EINTR) {
        throwIfInterrupted();
        continue;
      }
      fail(errno);
    }
    bytes += count;
    offset += static_cast<uint64_t>(count);
    size -= static_cast<std::size_t>(count);
  }
}

void OutputFile::commit() {
  flush();
  if (unnamed_) {
    // Give the complete file a hidden name beside the target, then rename
    // that over the target (a link cannot replace a file).
    static std::atomic<unsigned> names{0};
    std::string descriptor = "/proc/self/fd/" + std::to_string(fd_);
    for (;;) {
      std::string name = hiddenName(target_) + std::to_string(::getpid()) + "-" + std::to_string(names++);
      if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = name;
        break;
      }
      if (errno != EEXIST) fail(errno);
    }
    unnamed_ = false;
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail(errno);
  if (temporary_.empty()) return;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
  temporary_.clear();
}

void writeOutputFile(const std::string& path, std::string_view bytes) {
  OutputFile file(path);
  file.write(bytes);
  file.commit();
}

}  // namespace pixitone
