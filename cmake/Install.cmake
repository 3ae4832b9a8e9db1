# Installs the game the way Linux games are installed:
#
#   <prefix>/bin/vartok, bin/vartok-sim       launchers (packaging/vartok.in)
#   <prefix>/libexec/vartok/vartok, .../vartok-sim   the programs, not on PATH
#   <prefix>/share/vartok/data/               the default data
#   <prefix>/share/applications/vartok.desktop
#   <prefix>/share/metainfo/example.vartok.Vartok.metainfo.xml   for software centres
#   <prefix>/share/icons/hicolor/*/apps/vartok.{png,svg}
#   <prefix>/share/man/man6/vartok.6, vartok-sim.6
#
# The game opens every file relative to its working directory, so the launcher
# runs it in the player's own folder, $XDG_DATA_HOME/vartok, seeded with a copy
# of the default data. `cmake --install <build> --prefix <prefix>` (or
# `make install PREFIX=<prefix>`) installs; DESTDIR stages the tree for packages.

include(GNUInstallDirs)

set(VARTOK_INSTALL_GAMEDIR "${CMAKE_INSTALL_LIBEXECDIR}/vartok")
set(VARTOK_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/vartok/data")
set(VARTOK_ICON_SIZES 48 64 128)

install(TARGETS vartok vartok-sim RUNTIME DESTINATION "${VARTOK_INSTALL_GAMEDIR}")

# A launcher for each program (packaging/vartok.in): it runs the program in
# the player's folder and makes the relative file names after the options
# that take one absolute. It finds the program and the data relative to its
# own folder, so the installed tree works wherever it is moved (as long as
# the install folders are relative to the prefix, the usual case).
# vartok_launcher(<program> PATH_OPTIONS <option>... [STDOUT_OPTIONS <option>...]
#                 [VALUE_OPTIONS <option>...])
# PATH_OPTIONS take a file name; STDOUT_OPTIONS are those of them for which
# "-" means standard output; VALUE_OPTIONS take any other value. A new option
# of a program that takes a value belongs in one of these lists.
function(vartok_launcher program)
  cmake_parse_arguments(LAUNCHER "" "" "PATH_OPTIONS;STDOUT_OPTIONS;VALUE_OPTIONS" ${ARGN})
  set(VARTOK_LAUNCHED "${program}")
  file(RELATIVE_PATH VARTOK_BIN_TO_GAME "${CMAKE_INSTALL_FULL_BINDIR}"
    "${CMAKE_INSTALL_FULL_LIBEXECDIR}/vartok/${program}")
  file(RELATIVE_PATH VARTOK_BIN_TO_DATA "${CMAKE_INSTALL_FULL_BINDIR}"
    "${CMAKE_INSTALL_FULL_DATADIR}/vartok/data")
  if("${VARTOK_BIN_TO_GAME}${VARTOK_BIN_TO_DATA}" MATCHES "'")
    message(FATAL_ERROR "The install folders must not hold a single quote")
  endif()
  string(REPLACE ";" " " VARTOK_PATH_OPTIONS "${LAUNCHER_PATH_OPTIONS}")
  string(REPLACE ";" " " VARTOK_STDOUT_OPTIONS "${LAUNCHER_STDOUT_OPTIONS}")
  string(REPLACE ";" " " VARTOK_VALUE_OPTIONS "${LAUNCHER_VALUE_OPTIONS}")
  configure_file("${CMAKE_SOURCE_DIR}/packaging/vartok.in"
    "${CMAKE_BINARY_DIR}/packaging/${program}" @ONLY)
  install(PROGRAMS "${CMAKE_BINARY_DIR}/packaging/${program}"
    DESTINATION "${CMAKE_INSTALL_BINDIR}")
endfunction()
vartok_launcher(vartok PATH_OPTIONS -b -t)
vartok_launcher(vartok-sim PATH_OPTIONS -b -t --state --json --svg --level
  STDOUT_OPTIONS --state --json --svg VALUE_OPTIONS --seconds --dt --seed)

# The default data: every file in data/ but the save slots and temporary
# files, listed when installing (InstallData.cmake), so it is never stale.
install(CODE "
  set(VARTOK_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  set(VARTOK_DATA_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${VARTOK_INSTALL_DATADIR}\")
")
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/InstallData.cmake")

# Desktop entry, the software centres' entry beside it, the manual pages
# (section 6, games) and the icons.
install(FILES "${CMAKE_SOURCE_DIR}/packaging/vartok.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/packaging/example.vartok.Vartok.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${CMAKE_SOURCE_DIR}/packaging/man/vartok.6" "${CMAKE_SOURCE_DIR}/packaging/man/vartok-sim.6"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
foreach(size IN LISTS VARTOK_ICON_SIZES)
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/icons/vartok-${size}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
    RENAME vartok.png)
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/packaging/icons/vartok.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# What the installed game needs at run time, as Debian packages: the SDL 1.2
# library (either of Debian's two: the classic one, or sdl12-compat with the
# shim that puts it on the library path; sdl12-compat alone keeps its library
# off the path), SDL_ttf, fontconfig and its default font, OpenGL (the game
# links GLVND's libOpenGL; SDL opens libGL for its context), and the C and
# C++ runtime.
# `cpack -G DEB` in the build tree (make package) makes a package that
# depends on them; tools/deb-check.sh installs it on a fresh Debian 12.
set(VARTOK_RUNTIME_DEPENDS
  "libsdl1.2debian | libsdl1.2-compat-shim, libsdl-ttf2.0-0, libfontconfig1, fonts-dejavu-core, libopengl0, libgl1, libstdc++6, libgcc-s1, libc6")
set(CPACK_PACKAGE_NAME "vartok")
set(CPACK_PACKAGE_VERSION "0.1")
set(CPACK_PACKAGE_CONTACT "Vartok developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bridge Simulator: build a truss, watch it sag, send a train across")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${VARTOK_RUNTIME_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
# vartok_<version>_<architecture>.deb, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
