# Installs the game the way Linux games are installed:
#
#   <prefix>/bin/vartok                       launcher (packaging/vartok.in)
#   <prefix>/libexec/vartok/vartok            the game itself, not on PATH
#   <prefix>/share/vartok/data/               the default data
#   <prefix>/share/applications/vartok.desktop
#   <prefix>/share/icons/hicolor/*/apps/vartok.{png,svg}
#
# The game opens every file relative to its working directory, so the launcher
# runs it in the player's own folder, $XDG_DATA_HOME/vartok, seeded with a copy
# of the default data. `cmake --install <build> --prefix <prefix>` (or
# `make install PREFIX=<prefix>`) installs; DESTDIR stages the tree for packages.

include(GNUInstallDirs)

set(VARTOK_INSTALL_GAMEDIR "${CMAKE_INSTALL_LIBEXECDIR}/vartok")
set(VARTOK_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/vartok/data")
set(VARTOK_ICON_SIZES 48 64 128)

install(TARGETS vartok RUNTIME DESTINATION "${VARTOK_INSTALL_GAMEDIR}")

# The launcher finds the game and the data relative to its own folder, so the
# installed tree works wherever it is moved (as long as the install folders
# are relative to the prefix, the usual case).
file(RELATIVE_PATH VARTOK_BIN_TO_GAME "${CMAKE_INSTALL_FULL_BINDIR}"
  "${CMAKE_INSTALL_FULL_LIBEXECDIR}/vartok/vartok")
file(RELATIVE_PATH VARTOK_BIN_TO_DATA "${CMAKE_INSTALL_FULL_BINDIR}"
  "${CMAKE_INSTALL_FULL_DATADIR}/vartok/data")
if("${VARTOK_BIN_TO_GAME}${VARTOK_BIN_TO_DATA}" MATCHES "'")
  message(FATAL_ERROR "The install folders must not hold a single quote")
endif()
configure_file("${CMAKE_SOURCE_DIR}/packaging/vartok.in"
  "${CMAKE_BINARY_DIR}/packaging/vartok" @ONLY)
install(PROGRAMS "${CMAKE_BINARY_DIR}/packaging/vartok"
  DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The default data: every file in data/ but the save slots and temporary
# files, listed when installing (InstallData.cmake), so it is never stale.
install(CODE "
  set(VARTOK_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  set(VARTOK_DATA_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${VARTOK_INSTALL_DATADIR}\")
")
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/InstallData.cmake")

# Desktop entry and icons.
install(FILES "${CMAKE_SOURCE_DIR}/packaging/vartok.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(size IN LISTS VARTOK_ICON_SIZES)
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/icons/vartok-${size}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
    RENAME vartok.png)
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/packaging/icons/vartok.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# What the installed game needs at run time, as Debian packages: the SDL 1.2
# library (either of Debian's two), SDL_ttf, fontconfig and its default font,
# OpenGL. `cpack -G DEB` in the build tree makes a package that depends on them.
set(VARTOK_RUNTIME_DEPENDS
  "libsdl1.2debian | libsdl1.2-compat, libsdl-ttf2.0-0, libfontconfig1, fonts-dejavu-core, libgl1")
set(CPACK_PACKAGE_NAME "vartok")
set(CPACK_PACKAGE_VERSION "0.1")
set(CPACK_PACKAGE_CONTACT "Vartok developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bridge Simulator: build a truss, watch it sag, send a train across")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${VARTOK_RUNTIME_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
include(CPack)
