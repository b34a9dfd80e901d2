# zlib and libpng for the WebAssembly build, from the Debian sources that
# scripts/fetch-web-sources.sh puts in PIXITONE_WEB_DEPS: the same encoder and
# deflate as the native build's, so that both write the same PNG bytes.
# Defines the static libraries web_zlib and web_png.
if(NOT EXISTS ${PIXITONE_WEB_DEPS}/zlib/deflate.c OR NOT EXISTS ${PIXITONE_WEB_DEPS}/libpng/pngwrite.c)
  message(FATAL_ERROR "zlib and libpng sources not found in '${PIXITONE_WEB_DEPS}': "
                      "run scripts/fetch-web-sources.sh DIR and configure with -DPIXITONE_WEB_DEPS=DIR")
endif()

set(zlib ${PIXITONE_WEB_DEPS}/zlib)
add_library(web_zlib STATIC
  ${zlib}/adler32.c ${zlib}/compress.c ${zlib}/crc32.c ${zlib}/deflate.c ${zlib}/inffast.c
  ${zlib}/inflate.c ${zlib}/inftrees.c ${zlib}/trees.c ${zlib}/uncompr.c ${zlib}/zutil.c)
target_include_directories(web_zlib PUBLIC ${zlib})
target_compile_definitions(web_zlib PRIVATE HAVE_UNISTD_H _REENTRANT)
target_compile_options(web_zlib PRIVATE -w)

# libpng's configuration header as its build makes it by default, with the
# zlib version it is built against.
set(png ${PIXITONE_WEB_DEPS}/libpng)
file(READ ${zlib}/zlib.h zlib_header)
string(REGEX MATCH "#define ZLIB_VERNUM (0x[0-9a-fA-F]+)" _ "${zlib_header}")
set(zlib_vernum ${CMAKE_MATCH_1})
file(READ ${png}/scripts/pnglibconf.h.prebuilt png_config)
string(REGEX REPLACE "#define PNG_ZLIB_VERNUM [^\n]*" "#define PNG_ZLIB_VERNUM ${zlib_vernum}" png_config "${png_config}")
set(png_config_dir ${CMAKE_CURRENT_BINARY_DIR}/libpng-config)
file(CONFIGURE OUTPUT ${png_config_dir}/pnglibconf.h CONTENT "${png_config}" @ONLY)
add_library(web_png STATIC
  ${png}/png.c ${png}/pngerror.c ${png}/pngget.c ${png}/pngmem.c ${png}/pngpread.c ${png}/pngread.c
  ${png}/pngrio.c ${png}/pngrtran.c ${png}/pngrutil.c ${png}/pngset.c ${png}/pngtrans.c ${png}/pngwio.c
  ${png}/pngwrite.c ${png}/pngwtran.c ${png}/pngwutil.c)
target_include_directories(web_png PUBLIC ${png} ${png_config_dir})
target_compile_definitions(web_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0)
target_compile_options(web_png PRIVATE -w)
target_link_libraries(web_png PUBLIC web_zlib)
