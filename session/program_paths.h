// Where the two DS programs are: loadable modules next to the executable.
#pragma once

#include <string>

namespace pixitone {

struct ProgramPaths {
  std::string arm9;
  std::string arm7;
};

// The two programs next to the running executable, or where they are installed.
ProgramPaths defaultProgramPaths();

}  // namespace pixitone
