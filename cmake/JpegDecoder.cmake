# The JPEG decoder and the embedded keyboard picture.
# Included from arm9/CMakeLists.txt. Defines:
#   pixitone_jpeg                           static library (PIC) of the decoder;
#                                           public include dir arm9/source
#   PIXITONE_KEYBOARD_PICTURE_SOURCE        generated .cpp with myImage_jpg,
#                                           myImage_jpg_end and myImage_jpg_size
#   PIXITONE_KEYBOARD_PICTURE_INCLUDE_DIR   folder of the generated myImage_jpg.h
#   pixitone_embed_binary(INPUT SYMBOL OUTDIR)  (cmake/EmbedBinary.cmake)
# The picture's source must be compiled by a target of the including directory,
# which is where CMake attaches the rule that generates it.
include_guard(DIRECTORY)
include(${CMAKE_CURRENT_LIST_DIR}/EmbedBinary.cmake)

get_filename_component(PIXITONE_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

if(NOT TARGET pixitone_jpeg)
  add_library(pixitone_jpeg STATIC ${PIXITONE_SOURCE_ROOT}/arm9/source/jpeg_decoder.cpp)
  target_include_directories(pixitone_jpeg PUBLIC ${PIXITONE_SOURCE_ROOT}/arm9/source)
  set_target_properties(pixitone_jpeg PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # The decoder is written so that compilers can run its transform and colour
  # loops in vector registers; GCC does so at -O3 (its -O2 vectorises only the
  # cheapest loops). Whatever the build type says; Debug keeps its debug info.
  target_compile_options(pixitone_jpeg PRIVATE -O3)
  # x86-64 hosts (GCC or Clang; not the browser's or the console's compilers): a
  # second copy of the decoder for AVX2 and BMI2 (compiled for BMI2; its transform
  # and colour conversion ask for AVX2 themselves), its names in namespace
  # jpeg_avx2, which the first copy hands images to on processors that have both
  # (checked once at run time). PIXITONE_JPEG_AVX2 tells the code and the tests
  # that it is there.
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag("-mavx2 -mbmi2" PIXITONE_JPEG_HAVE_AVX2_FLAGS)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
     AND NOT EMSCRIPTEN AND PIXITONE_JPEG_HAVE_AVX2_FLAGS)
    add_library(pixitone_jpeg_avx2 OBJECT ${PIXITONE_SOURCE_ROOT}/arm9/source/jpeg_decoder.cpp)
    target_include_directories(pixitone_jpeg_avx2 PRIVATE ${PIXITONE_SOURCE_ROOT}/arm9/source)
    set_target_properties(pixitone_jpeg_avx2 PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_definitions(pixitone_jpeg_avx2 PRIVATE PIXITONE_JPEG_AVX2 PIXITONE_JPEG_AVX2_COPY)
    target_compile_options(pixitone_jpeg_avx2 PRIVATE -O3 -mbmi2)
    target_sources(pixitone_jpeg PRIVATE $<TARGET_OBJECTS:pixitone_jpeg_avx2>)
    target_compile_definitions(pixitone_jpeg PUBLIC PIXITONE_JPEG_AVX2)
  endif()
endif()

set(PIXITONE_KEYBOARD_PICTURE_INCLUDE_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/keyboard_picture)
pixitone_embed_binary(${PIXITONE_SOURCE_ROOT}/arm9/data/keyboard.jpg myImage_jpg
                      ${PIXITONE_KEYBOARD_PICTURE_INCLUDE_DIR})
set(PIXITONE_KEYBOARD_PICTURE_SOURCE ${myImage_jpg_SOURCE})
