// Where the running executable lives: the programs are built next to it.
#pragma once

#include <filesystem>

namespace pixitone::host {

// The executable's own path, or an empty path when the system cannot say.
std::filesystem::path executablePath();
// Its folder, or the current folder when the path is unknown.
std::filesystem::path executableFolder();

}  // namespace pixitone::host
