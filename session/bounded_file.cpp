/*
 * Reads a whole file into memory under a byte limit and turns each reason for not doing so into a
 * phrase that can complete an error message. The checks are made on the open descriptor, not the
 * path, so they concern the same file as the reads. The size fstat reports gives only an early
 * refusal; the count of bytes read decides.
 */
#include "bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace pixitone {

namespace {

// Only exact multiples are shortened: 2097152 gives "2 MiB", 1500000 gives "1500000 bytes".
std::string describeLimit(std::size_t limit) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  return limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB" : std::to_string(limit) + " bytes";
}

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is a device, not a file";
}

}  // namespace

BoundedRead readBoundedFile(const std::string& path, std::size_t limit, const std::string& what, bool regularOnly) {
  BoundedRead read;
  const std::string tooLarge = "more than the " + describeLimit(limit) + " " + what + " may have";
  int fd = -1;
  do {
    // Without O_NOCTTY, a terminal named here could become the process's controlling terminal.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (regularOnly ? O_NONBLOCK : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    read.missing = errno == ENOENT;
    read.refusal = std::strerror(errno);
    return read;
  }
  // Closes the descriptor on every return below, and also if allocating the buffer throws.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    read.refusal = std::strerror(errno);
    return read;
  }
  if (S_ISDIR(status.st_mode) || (regularOnly && !S_ISREG(status.st_mode))) {
    read.refusal = kindOf(status.st_mode);
    return read;
  }
  if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > limit) {
    read.refusal = "it has " + std::to_string(status.st_size) + " bytes, " + tooLarge;
    return read;
  }
  // At most one byte past the limit, whatever the size said (a file that
  // grows, or one of /proc's, which say 0).
  std::string text(limit + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    ssize_t got = ::read(fd, text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      read.refusal = std::strerror(errno);
      return read;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  // The extra byte tells a file that just fits from a longer one: with a limit of 4, a length of 5
  // is refused.
  if (length > limit) {
    read.refusal = tooLarge;
    return read;
  }
  text.resize(length);
  read.text = std::move(text);
  return read;
}

}  // namespace pixitone
