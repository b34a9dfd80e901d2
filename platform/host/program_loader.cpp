#include "program_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace pixitone::host {

namespace {

std::string reason(int error) { return std::strerror(error); }

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string temporaryFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : folder.string();
}

}  // namespace

std::shared_ptr<const ProgramImage> ProgramImage::fromFile(const std::string& path, std::optional<CpuId> cpu) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) throw std::runtime_error("cannot open program " + path + ": " + reason(errno));
  struct stat status;
  if (::fstat(file.fd, &status) != 0) throw std::runtime_error("cannot open program " + path + ": " + reason(errno));
  if (!S_ISREG(status.st_mode)) throw std::runtime_error("cannot open program " + path + ": not a regular file");
  if (static_cast<uint64_t>(status.st_size) > kMaxBytes) {
    throw std::runtime_error("not a program module: " + path + " (" + std::to_string(status.st_size) +
                             " bytes, more than a module can be)");
  }
  auto image = std::make_shared<ProgramImage>();
  image->path_ = path;
  image->cpu_ = cpu;
  image->bytes_.resize(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < image->bytes_.size()) {
    ssize_t got = ::read(file.fd, image->bytes_.data() + done, image->bytes_.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("cannot read program " + path + ": " + reason(errno));
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  image->bytes_.resize(done);
  const std::vector<char>& bytes = image->bytes_;
  if (bytes.size() < 4 || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F') {
    throw std::runtime_error("not a program module: " + path);
  }
  return image;
}

// The dynamic loader shares a module between loads of the same name (and a
// module can outlive its dlclose), so each load goes through a file of its
// own with a name never used before in this process. The file lives in a
// folder only this user can enter (mkdtemp, mode 0700), is created
// exclusively without following links, and is removed with its folder as
// soon as it is mapped.
LoadedProgram::LoadedProgram(const ProgramImage& image) : path_(image.path()) {
  static std::atomic<unsigned> loads{0};
  std::string pattern = temporaryFolder() + "/pixitone-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot copy program " + path_ + ": cannot create a folder in " + temporaryFolder() +
                             ": " + reason(errno));
  }
  const std::string folder = pattern;
  const std::string copy = folder + "/program-" + std::to_string(loads++) + ".so";
  struct Cleanup {
    const std::string& folder;
    const std::string& copy;
    ~Cleanup() {
      ::unlink(copy.c_str());
      ::rmdir(folder.c_str());
    }
  } cleanup{folder, copy};
  {
    FileDescriptor file{::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700)};
    if (file.fd < 0) throw std::runtime_error("cannot copy program " + path_ + " to " + copy + ": " + reason(errno));
    const char* data = image.bytes().data();
    std::size_t left = image.bytes().size();
    while (left > 0) {
      ssize_t count = ::write(file.fd, data, left);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        throw std::runtime_error("cannot copy program " + path_ + " to " + copy + ": " +
                                 reason(count < 0 ? errno : EIO));
      }
      data += count;
      left -= static_cast<std::size_t>(count);
    }
    int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0)
      throw std::runtime_error("cannot copy program " + path_ + " to " + copy + ": " + reason(errno));
  }
  handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw std::runtime_error("cannot load program " + path_ + ": " + (why ? why : "unknown error"));
  }
  if (std::optional<CpuId> expected = image.cpu()) {
    auto* built = static_cast<const char*>(dlsym(handle_, PIXITONE_PROGRAM_CPU));
    std::string builtFor = built == nullptr ? "" : std::string(built, strnlen(built, 8));
    if (builtFor != cpuName(*expected)) {
      dlclose(handle_);
      handle_ = nullptr;
      if (builtFor == cpuName(otherCpu(*expected))) {
        throw std::runtime_error(path_ + " is built for " + processorName(otherCpu(*expected)) + ", not " +
                                 processorName(*expected));
      }
      throw std::runtime_error(path_ + " is not a Pixitone program (no " PIXITONE_PROGRAM_CPU ")");
    }
  }
}

LoadedProgram::~LoadedProgram() {
  if (handle_ != nullptr) {
    dlclose(handle_);
  }
}

void* LoadedProgram::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace pixitone::host
