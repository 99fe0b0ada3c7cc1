# The Debian package (`make deb`, or cpack in the build folder), made by
# CPack from the install rules of cmake/Install.cmake. The libraries the
# program links come from dpkg-shlibdeps; those it loads only when a run
# needs them (dlopen by soname, see src/sources/) are recommended, each the
# Debian 12 package that holds that soname.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TOVI_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show pictures in the terminal, as text or as real pixels")
set(CPACK_PACKAGE_DESCRIPTION [=[
tovi draws a picture from a file, standard input or the X11 clipboard in
the terminal: as half-block characters in 24-bit colour, grey or the
256-colour palette, as an ASCII brightness ramp, or as real pixels through
the Kitty graphics protocol, iTerm2 inline images or DEC Sixel, also
inside tmux and GNU screen. It scales, turns, inverts and dithers the
picture and fits it to the terminal.

PNG, JPEG, GIF, BMP, TIFF and WebP are built in; AVIF, HEIF, JPEG XL and
SVG are read through libavif, libheif, libjxl and librsvg, loaded only when
such a picture arrives. An interactive viewer pages through a folder of
pictures.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TOVI_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOVI_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TOVI_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl.so.4 and libxcb.so.1 for --paste; libavif.so.15, libheif.so.1,
# libjxl.so.0.7 (with libjxl_threads.so.0.7) and librsvg-2.so.2 for their
# picture formats.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4, libxcb1, libavif15, libheif1, libjxl0.7, librsvg2-2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
