# pixitone_embed_binary(INPUT SYMBOL OUTDIR [NO_END])
#
# Turns the file INPUT into a C++ byte array at build time: OUTDIR/SYMBOL.cpp
# defines
#   extern const uint8_t  SYMBOL[];      the file's bytes
#   extern const uint8_t  SYMBOL_end[];  one past its last byte
#   extern const uint32_t SYMBOL_size;   its length in bytes
# and OUTDIR/SYMBOL.h declares them. The conversion is this same file run in
# script mode (cmake -P), so it needs no host tool and serves a cross build (the
# console's) as well as the host's. After the call, SYMBOL_SOURCE and
# SYMBOL_HEADER in the caller's scope name the two generated files; add the
# source to one target in the calling directory (CMake attaches the generating
# rule to targets of that directory); where several targets need the bytes, put
# the source in an object library that they link, so that one target owns the
# rule (the Makefile generators give every target that lists the source a copy
# of the rule of its own, and the copies would run side by side).
#
# NO_END leaves SYMBOL_end out. It is an assembler alias one past the array,
# which cannot follow the array into a namespace, as in the WebAssembly build,
# which compiles each program inside one of its own (cmake/WebProgram.cmake);
# nothing in the programs reads it.
#
# Script mode: cmake -DINPUT=... -DSYMBOL=... -DOUTDIR=... [-DNO_END=ON] -P EmbedBinary.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT DEFINED INPUT OR NOT DEFINED SYMBOL OR NOT DEFINED OUTDIR)
    message(FATAL_ERROR "EmbedBinary.cmake: INPUT, SYMBOL and OUTDIR are required")
  endif()
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  if(size EQUAL 0)
    message(FATAL_ERROR "EmbedBinary.cmake: ${INPUT} is empty")
  endif()
  # Sixteen bytes a line: "0xAB, " each (CMake's regular expressions have no {16}).
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f], " 16 line_pattern)
  string(REGEX REPLACE "(${line_pattern})" "\\1\n  " bytes "${bytes}")
  file(MAKE_DIRECTORY "${OUTDIR}")
  set(header "// Generated from ${INPUT} by EmbedBinary.cmake; do not edit.
#pragma once
#include <stdint.h>
extern const uint8_t ${SYMBOL}[];
")
  if(NOT NO_END)
    string(APPEND header "extern const uint8_t ${SYMBOL}_end[];\n")
  endif()
  string(APPEND header "extern const uint32_t ${SYMBOL}_size;\n")
  # ${SYMBOL}_end is an assembler symbol one past the array's last byte, so that
  # both are arrays of uint8_t as declared without a linker script. (Variables in
  # the global namespace keep their plain names in C++.)
  set(source "// Generated from ${INPUT} by EmbedBinary.cmake; do not edit.
#include \"${SYMBOL}.h\"
alignas(4) const uint8_t ${SYMBOL}[${size}] = {
  ${bytes}
};
const uint32_t ${SYMBOL}_size = ${size};
")
  if(NOT NO_END)
    string(APPEND source "__asm__(\".globl ${SYMBOL}_end\\n\"
        \".type ${SYMBOL}_end, %object\\n\"
        \".set ${SYMBOL}_end, ${SYMBOL} + ${size}\\n\");
")
  endif()
  # Each output is replaced only when its text changes (its time then stays, and
  # nothing that includes it is rebuilt), by a rename of a file written beside
  # it under a name of this run's own: were two runs into one folder at the same
  # time, neither could find an output half written or lose its file to the
  # other.
  string(RANDOM LENGTH 12 run)
  foreach(kind h cpp)
    if(kind STREQUAL "h")
      set(text "${header}")
    else()
      set(text "${source}")
    endif()
    set(output "${OUTDIR}/${SYMBOL}.${kind}")
    set(existing "")
    if(EXISTS "${output}")
      file(READ "${output}" existing)
    endif()
    if(NOT existing STREQUAL text)
      file(WRITE "${OUTDIR}/.${SYMBOL}.${run}.${kind}" "${text}")
      file(RENAME "${OUTDIR}/.${SYMBOL}.${run}.${kind}" "${output}")
    endif()
  endforeach()
  return()
endif()

set(PIXITONE_EMBED_BINARY_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(pixitone_embed_binary input symbol outdir)
  cmake_parse_arguments(EMBED "NO_END" "" "" ${ARGN})
  set(source "${outdir}/${symbol}.cpp")
  set(header "${outdir}/${symbol}.h")
  set(no_end "")
  if(EMBED_NO_END)
    set(no_end "-DNO_END=ON")
  endif()
  add_custom_command(
    OUTPUT "${source}" "${header}"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${input}" "-DSYMBOL=${symbol}" "-DOUTDIR=${outdir}" ${no_end}
            -P "${PIXITONE_EMBED_BINARY_SCRIPT}"
    DEPENDS "${input}" "${PIXITONE_EMBED_BINARY_SCRIPT}"
    COMMENT "Embedding ${input} as ${symbol}"
    VERBATIM)
  set(${symbol}_SOURCE "${source}" PARENT_SCOPE)
  set(${symbol}_HEADER "${header}" PARENT_SCOPE)
endfunction()
