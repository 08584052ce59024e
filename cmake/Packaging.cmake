# The Debian package, built by `cpack -G DEB` in a build folder. It holds
# whatever the project installs; its dependencies come from the binaries
# (dpkg-shlibdeps), not from a list kept by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovalis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ovalis developers")
set(CPACK_PACKAGE_CONTACT "Ovalis developers <ovalis@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lap timer for a digital slot-car track")
set(CPACK_PACKAGE_DESCRIPTION
    "Ovalis talks to the control unit of a Carrera Digital 132 track over a
serial port. It polls the unit every 400 ms and times up to eight cars.
Its window shows, for two cars, the latest lap time, the best lap, the lap
count and which driver holds the fastest lap; a live standings page of all
eight cars for any browser in the room (a TV, a phone), spoken lap times
and a race record of every passage can be switched on. The driver names
and the port list are kept from one run to the next.

The package also holds ovalis-report, which prints the standings of a
race record and draws its lap chart, and ovalis-sim, a simulated control
unit on a pseudo-terminal, for trying the timer without a track.")
# A package is built on the Debian release it is for, and depends on that
# release's Qt (dpkg-shlibdeps); its version says which: 0.1~deb12,
# 0.1~deb13. The suffix sorts before a plain 0.1.
set(OVALIS_DEBIAN_RELEASE "" CACHE STRING
    "Debian release the package is for (empty: the one this machine runs)")
if(NOT OVALIS_DEBIAN_RELEASE AND EXISTS /etc/debian_version)
    file(STRINGS /etc/os-release _ovalis_os_version REGEX "^VERSION_ID=")
    string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+).*" "\\1" OVALIS_DEBIAN_RELEASE
        "${_ovalis_os_version}")
endif()
if(OVALIS_DEBIAN_RELEASE)
    set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}~deb${OVALIS_DEBIAN_RELEASE}")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/ovalis/ovalis")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's SQL library comes with the binary (dpkg-shlibdeps); its SQLite
# driver is a plugin no binary links, and without it the records across
# evenings cannot open their file.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# The Qt speech library comes with the binary (dpkg-shlibdeps); the engine
# that makes it speak German is only recommended: spoken lap times are off
# unless the session file switches them on.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-speech-speechd-plugin, speech-dispatcher, speech-dispatcher-espeak-ng")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Like a Debian build: the shipped programs carry no debugging sections.
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripLikeDebian.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
