# Debian package of the installed tree (library, headers, CMake package,
# pkg-config file, the lynface tool and the Java archive), made from a build
# with `cpack -G DEB` in the build folder. Its run-time dependencies are
# read off the binaries by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME lynfaceengine)
set(CPACK_PACKAGE_VENDOR "lynFaceEngine developers")
set(CPACK_PACKAGE_CONTACT "lynFaceEngine developers <lynfaceengine@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "face detection, tracking, analysis and effects for camera pictures")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Java archive needs a Java runtime; linking the static library needs
# Allegro's development files.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-jre-headless, liballegro4-dev")
include(CPack)
