# pixitone_add_program(NAME CPU arm9|arm7 SOURCES ... [INCLUDES ...])
#
# Builds one of the console programs for the simulated machine: a loadable
# module holding the program, the platform services written over registers
# (platform/common) and the glue that attaches it to a simulated processor.
# The machine loads a private copy per power-on, so every boot starts with
# zeroed globals and statics, as the console's loader leaves them.
include(${CMAKE_CURRENT_LIST_DIR}/ProgramPlatform.cmake)

function(pixitone_add_program name)
  cmake_parse_arguments(PROGRAM "" "CPU" "SOURCES;INCLUDES" ${ARGN})
  add_library(${name} MODULE ${PROGRAM_SOURCES} ${PIXITONE_PROGRAM_PLATFORM_SOURCES})
  pixitone_program_settings(${name} ${PROGRAM_CPU} ${PROGRAM_INCLUDES})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  # Without unique symbols the module can really be unloaded after each boot.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME "pixitone-${name}")
endfunction()

# pixitone_add_programs(NAME ARM9 sources... ARM7 sources... [INCLUDES dirs...])
#
# Builds a pair of programs of your own for the simulated DS, one per
# processor: pixitone-NAME_arm9.so and pixitone-NAME_arm7.so next to the
# pixitone executable (targets NAME_arm9 and NAME_arm7). Each program has a
# main of its own and sees only the platform (pixitone_platform.h). Boot them
# with `pixitone --arm9 FILE --arm7 FILE run SCRIPT` or `... play`.
function(pixitone_add_programs name)
  cmake_parse_arguments(PAIR "" "" "ARM9;ARM7;INCLUDES" ${ARGN})
  if(NOT PAIR_ARM9 OR NOT PAIR_ARM7)
    message(FATAL_ERROR "pixitone_add_programs(${name}): both ARM9 and ARM7 sources are needed")
  endif()
  pixitone_add_program(${name}_arm9 CPU arm9 SOURCES ${PAIR_ARM9} INCLUDES ${PAIR_INCLUDES})
  pixitone_add_program(${name}_arm7 CPU arm7 SOURCES ${PAIR_ARM7} INCLUDES ${PAIR_INCLUDES})
endfunction()
