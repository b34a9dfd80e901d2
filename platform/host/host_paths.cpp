#include "host_paths.h"

// The installed programs' folder relative to the installed executable's
// (the build sets it from the install layout).
#ifndef PIXITONE_INSTALLED_PROGRAMS
#define PIXITONE_INSTALLED_PROGRAMS "../lib/pixitone"
#endif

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

std::filesystem::path programFolder(const std::string& fileName) {
  std::filesystem::path beside = executableFolder();
  std::error_code error;
  if (std::filesystem::exists(beside / fileName, error)) return beside;
  std::filesystem::path installed = (beside / PIXITONE_INSTALLED_PROGRAMS).lexically_normal();
  if (std::filesystem::exists(installed / fileName, error)) return installed;
  // Neither: name the folder it was meant to be in.
  return std::filesystem::is_directory(installed, error) ? installed : beside;
}

}  // namespace pixitone::host
