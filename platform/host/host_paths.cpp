#include "host_paths.h"

namespace pixitone::host {

std::filesystem::path executablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::filesystem::path executableFolder() {
  std::filesystem::path path = executablePath();
  if (!path.empty()) return path.parent_path();
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::filesystem::path(".") : current;
}

}  // namespace pixitone::host
