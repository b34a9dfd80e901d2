// Included first by every source of a program in the WebAssembly build
// (cmake/WebProgram.cmake), outside the program's namespace: the system
// headers the programs and the platform services use, and the boundary
// with the machine, so that these are shared by the whole module and the
// sources' own includes of them add nothing inside the namespace.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "program_abi.h"
