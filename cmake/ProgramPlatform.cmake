# What a console program is built from and with on the simulated DS, both as
# a loadable module of its own (cmake/Programs.cmake) and inside the
# WebAssembly build's one module (cmake/WebProgram.cmake):
#
# PIXITONE_PROGRAM_PLATFORM_SOURCES: the platform services written over
#   registers (platform/common), the font, and the glue that attaches the
#   program to a simulated processor, compiled after the program's own
#   sources.
# pixitone_program_settings(TARGET CPU [INCLUDES...]): the processor's
#   definition, main renamed for the glue, and the platform's headers before
#   the program's own INCLUDES.
include_guard(GLOBAL)

get_filename_component(PIXITONE_PROGRAM_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

include(${CMAKE_CURRENT_LIST_DIR}/SourceLists.cmake)
set(PIXITONE_PROGRAM_PLATFORM_SOURCES ${PIXITONE_COMMON_SOURCES} ${PIXITONE_PROGRAM_ROOT}/platform/host/program_glue.cpp)

function(pixitone_program_settings target cpu)
  string(TOUPPER ${cpu} cpu_upper)
  target_compile_definitions(${target} PRIVATE PIXITONE_CPU_${cpu_upper}=1 main=pixitoneProgramMain)
  target_include_directories(${target} PRIVATE
    ${PIXITONE_PROGRAM_ROOT}/platform/include ${PIXITONE_PROGRAM_ROOT}/platform/common
    ${PIXITONE_PROGRAM_ROOT}/platform/font ${PIXITONE_PROGRAM_ROOT}/platform/host ${PIXITONE_PROGRAM_ROOT}/protocol
    ${ARGN})
endfunction()
