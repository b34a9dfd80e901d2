# Where `cmake --install` puts the application under its prefix (the GNU
# standard folders), and the names it installs under; dist/ installs it and
# tests/dist checks it.
include(GNUInstallDirs)

set(PIXITONE_APP_ID "org.pixitone.Pixitone" CACHE STRING "Application id: desktop entry, icon and metainfo name")
set(PIXITONE_HOMEPAGE "https://pixitone.example.org/" CACHE STRING "Project page named in the metainfo")
# The two console programs, beside the executable's folder.
set(PIXITONE_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/pixitone)
set(PIXITONE_ICON_SIZES 16 32 48 64 128 256)
