// Where the running executable lives: the programs are built next to it,
// and installed in a folder of their own found from it.
#pragma once

#include <filesystem>
#include <string>

namespace pixitone::host {

// The executable's own path, or an empty path when the system cannot say.
std::filesystem::path executablePath();
// Its folder, or the current folder when the path is unknown.
std::filesystem::path executableFolder();
// The folder that holds the program file fileName: the executable's folder
// (the build tree), else the installed programs' folder relative to it
// (PREFIX/lib/pixitone beside PREFIX/bin), so that a moved prefix still
// works. When neither holds it, the installed folder if there is one, else
// the executable's, so that a message about the missing file names the
// folder it belongs in.
std::filesystem::path programFolder(const std::string& fileName);

}  // namespace pixitone::host
