# Script mode: cmake -DINPUT=FILE -DSYMBOL=NAME -DOUTDIR=DIR -P WebEmbed.cmake
#
# The WebAssembly build's form of EmbedBinary.cmake: OUTDIR/SYMBOL.h declares
# and OUTDIR/SYMBOL.cpp defines SYMBOL (the file's bytes) and SYMBOL_size.
# It has no SYMBOL_end: that one is an assembler alias one past the array,
# which cannot follow the array into the namespace a program is compiled in
# here (cmake/WebProgram.cmake), and nothing in the programs reads it.
if(NOT DEFINED INPUT OR NOT DEFINED SYMBOL OR NOT DEFINED OUTDIR)
  message(FATAL_ERROR "WebEmbed.cmake: INPUT, SYMBOL and OUTDIR are required")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "WebEmbed.cmake: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n  " bytes "${bytes}")
file(MAKE_DIRECTORY "${OUTDIR}")
file(WRITE "${OUTDIR}/${SYMBOL}.h" "// Generated from ${INPUT} by WebEmbed.cmake; do not edit.
#pragma once
#include <stdint.h>
extern const uint8_t ${SYMBOL}[];
extern const uint32_t ${SYMBOL}_size;
")
file(WRITE "${OUTDIR}/${SYMBOL}.cpp" "// Generated from ${INPUT} by WebEmbed.cmake; do not edit.
#include \"${SYMBOL}.h\"
alignas(4) const uint8_t ${SYMBOL}[${size}] = {
  ${bytes}
};
const uint32_t ${SYMBOL}_size = ${size};
")
