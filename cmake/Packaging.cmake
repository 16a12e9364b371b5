# Installation (the window, the desktop entry, icons, metainfo, manual pages, documentation)
# and the Debian package built from it by CPack.
include(GNUInstallDirs)

set(TESSALY_RESOURCES ${PROJECT_SOURCE_DIR}/ui/resources)
set(TESSALY_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(TESSALY_CONTACT "The Tessaly developers <devel@tessaly.org>")
set(TESSALY_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tessaly)

# The programs.
if(TARGET tessaly)
    install(TARGETS tessaly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${TESSALY_RESOURCES}/tessaly.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${TESSALY_RESOURCES}/tessaly.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
    foreach(size 16 22 24 48 64 128 256)
        install(FILES ${TESSALY_RESOURCES}/tessaly-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tessaly.png)
    endforeach()
    install(FILES ${TESSALY_RESOURCES}/tessaly.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    configure_file(${TESSALY_PACKAGING}/org.tessaly.tessaly.metainfo.xml.in
                   ${PROJECT_BINARY_DIR}/packaging/org.tessaly.tessaly.metainfo.xml @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/org.tessaly.tessaly.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
# tessaly-cli installs itself (cli/CMakeLists.txt); its completion is installed here.
if(EXISTS ${TESSALY_PACKAGING}/bash-completion/tessaly-cli)
    install(FILES ${TESSALY_PACKAGING}/bash-completion/tessaly-cli
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# The licence and the changelog, compressed as Debian wants it (at most, without a timestamp).
find_program(GZIP_PROGRAM gzip REQUIRED)
configure_file(${TESSALY_PACKAGING}/debian/changelog ${PROJECT_BINARY_DIR}/packaging/changelog COPYONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -k -f changelog
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    VERBATIM)
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${TESSALY_PACKAGING}/debian/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${TESSALY_DOC_DIR})

# The Debian package: cmake --build build --target package, or make deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${TESSALY_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tessaly finds the IP cameras on the local network segment over their CTP/1.0\n"
    "protocol, shows and edits their network settings, sends them to the camera\n"
    "and opens a camera's web page. The package holds the window, tessaly, and\n"
    "tessaly-cli, which does the same from scripts and over ssh, with JSON and CSV\n"
    "output and whole addressing plans.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries come from dpkg-shlibdeps (dpkg-dev); the desktop's opener is started at run time,
# and Qt's own translations (their files, not a library) give Qt's dialogs the window's language.
# The window's X11 platform plugin comes with libqt6gui6. A CJK font serves the Chinese window
# only, so it is recommended, the small one first.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei, qt6-wayland")
# The programs are stripped as a distribution strips them (without the .comment and .note
# sections) before CPack builds the package; the checks stop early when a tool is missing.
set(CPACK_STRIP_FILES OFF)
find_program(CMAKE_STRIP strip)
set(CPACK_TESSALY_STRIP "${CMAKE_STRIP}")
set(CPACK_TESSALY_BINDIR "${CMAKE_INSTALL_BINDIR}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageChecks.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStrip.cmake)
include(CPack)
