# The Debian package: cpack -G DEB in the build folder makes weight_<version>_amd64.deb from the install
# rules (the programs beside their targets, the resources in resources/files.cmake, the desktop entry
# here). Tests and benchmarks have no install rules and stay out.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/weight.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 48x48 256x256)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/${size}/weight.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME weight)
set(CPACK_PACKAGE_VENDOR "Weight developers")
set(CPACK_PACKAGE_CONTACT "Weight developers <weight@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "汽车衡称重管理系统 - weighbridge weighing management")
set(CPACK_PACKAGE_DESCRIPTION "Reads the weighing indicator over a serial line, weighs every truck, prints \
weighing tickets and keeps queries, summaries, users and rights, an operation log and database maintenance.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link come from dpkg-shlibdeps; what is loaded at run time it cannot see:
# the SQL drivers and Qt's Chinese translations (plugins and files), LibreOffice for the workbooks,
# pg_dump/pg_restore for server backups, a Chinese font and the look-alikes of the fonts tickets name
# (metric-compatible Arial, Times New Roman and Courier New; a song-style face for 宋体). The window
# platforms (xcb, offscreen) come with libqt6gui6, which shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, qt6-translations-l10n, \
libreoffice-calc-nogui, python3-uno, postgresql-client-15 | postgresql-client, fonts-wqy-zenhei, \
fonts-liberation2, fonts-arphic-uming")
# Qt's GStreamer backend plays the bell and reads the cameras through these plugins (its sinks and
# V4L2 devices); a site without sound or video can leave them out. An unattended lane speaks through
# espeak-ng unless the site gives its own recordings, which aplay (alsa-utils) plays.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-good, espeak-ng, alsa-utils")
include(CPack)
