# What `cmake --install` puts where (GNUInstallDirs), and the Debian package
# CPack makes of it (scripts/package):
#
#   bin/qorvalin                                   the launcher and the commands
#   libexec/qorvalin/qorvalin-stores               the store windows' program
#   share/applications/<id>.desktop                the menu entry and its store actions
#   share/metainfo/<id>.metainfo.xml               AppStream metainfo
#   share/icons/hicolor/256x256/apps/<id>.png      the program's icon
#   share/man/man1/qorvalin.1.gz                   the manual page
#   share/bash-completion/completions/qorvalin     bash completion
#
# The programs themselves are installed in app/CMakeLists.txt.

set(QORVALIN_APP_ID "io.github.qorvalin.Qorvalin" CACHE STRING "Reverse-DNS id of the installed desktop application")
set(qv_linux ${CMAKE_SOURCE_DIR}/resources/linux)
set(qv_installed ${CMAKE_BINARY_DIR}/installed)

# The menu entry and the metainfo carry the edition's name, which the file
# version chooses; the program's own code writes them.
add_executable(qv_menu_entry ${CMAKE_SOURCE_DIR}/tools/menu_entry/main.cpp)
target_link_libraries(qv_menu_entry PRIVATE qv_launcher)
add_custom_command(
  OUTPUT ${qv_installed}/${QORVALIN_APP_ID}.desktop ${qv_installed}/${QORVALIN_APP_ID}.metainfo.xml
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qv_installed}
  COMMAND qv_menu_entry ${QORVALIN_FILE_VERSION} ${QORVALIN_APP_ID}
    ${qv_installed}/${QORVALIN_APP_ID}.desktop ${qv_linux}/metainfo.xml.in
    ${qv_installed}/${QORVALIN_APP_ID}.metainfo.xml
  DEPENDS qv_menu_entry ${qv_linux}/metainfo.xml.in
  COMMENT "Menu entry and metainfo")
# Manual pages are installed compressed; -n keeps the result the same from build to build.
add_custom_command(
  OUTPUT ${qv_installed}/qorvalin.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qv_installed}
  COMMAND gzip -9 -n -c ${qv_linux}/qorvalin.1 > ${qv_installed}/qorvalin.1.gz
  DEPENDS ${qv_linux}/qorvalin.1
  COMMENT "Manual page")
add_custom_target(qv_installed_files ALL DEPENDS ${qv_installed}/${QORVALIN_APP_ID}.desktop
  ${qv_installed}/${QORVALIN_APP_ID}.metainfo.xml ${qv_installed}/qorvalin.1.gz)

install(FILES ${qv_installed}/${QORVALIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${qv_installed}/${QORVALIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/resources/shell/program_icon.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME ${QORVALIN_APP_ID}.png)
install(FILES ${qv_installed}/qorvalin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${qv_linux}/qorvalin.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME qorvalin)

# The Debian package. Library dependencies come from dpkg-shlibdeps; what Qt
# loads at run time without linking it is named here: the Wayland platform
# plugin (X11's is in libqt6gui6), the browser engine's process, Qt's Chinese
# texts, the TIFF picture reader, a font with Chinese characters, and the CA
# certificates every HTTPS request is checked against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorvalin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Qorvalin developers")
set(CPACK_PACKAGE_CONTACT "Qorvalin developers <qorvalin@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "toolbox for sellers on Chinese marketplaces")
set(CPACK_PACKAGE_DESCRIPTION "A launcher for the toolbox's sibling tools, Pinduoduo store windows (bulk \
listing of collected products with price, title and picture rules, the store's goods and on-sale in \
batches), the Weidian picture-library clean-up, and uploads without a window for schedulers \
(qorvalin upload, qorvalin goods).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/qorvalin/qorvalin")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland, libqt6webenginecore6-bin, qt6-translations-l10n, \
qt6-image-formats-plugins, fonts-wqy-microhei | fonts-noto-cjk, ca-certificates")
# Archive components are unpacked with 7za; links open in the desktop's browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "p7zip-full, xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
# The package takes the programs as the build made them: cpack builds nothing
# beyond what scripts/package built (not the tests or the benchmarks).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
