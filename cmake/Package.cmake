# The Debian package (`make deb`, or cpack in the build folder), made by
# CPack from the install rules of cmake/Install.cmake. The libraries the
# program links come from dpkg-shlibdeps; those it loads only when a run
# needs them (a SharedLibrary opened by soname in src/sources/) are
# recommended, each as the Debian package that holds that soname here.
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

It reads PNG, JPEG and BMP, and GIF, TIFF, WebP, AVIF, HEIF, JPEG XL and
SVG through giflib, libtiff, libwebp, libavif, libheif, libjxl and librsvg,
which it loads only when such a picture arrives. An interactive viewer
pages through a folder of pictures.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TOVI_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOVI_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TOVI_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Read from the sources (src/sources/ and formats/ below it), so that a
# library loaded at run time cannot be forgotten here: on Debian 12
# libcurl.so.4 and libxcb.so.1 (for --paste), the decoders' libgif.so.7,
# libtiff.so.6, libwebp.so.7, libwebpdemux.so.2, libavif.so.15,
# libheif.so.1, libjxl.so.0.7 and libjxl_threads.so.0.7, and librsvg-2.so.2
# give libcurl4, libxcb1, libgif7, libtiff6, libwebp7, libwebpdemux2,
# libavif15, libheif1, libjxl0.7 and librsvg2-2.
file(GLOB_RECURSE _sources ${PROJECT_SOURCE_DIR}/src/sources/*.cc)
set(_sonames "")
foreach(_source ${_sources})
  file(STRINGS ${_source} _lines REGEX "SharedLibrary [A-Za-z_]+[{(]\"[^\"]+\"")
  foreach(_line ${_lines})
    string(REGEX REPLACE ".*SharedLibrary [A-Za-z_]+[{(]\"([^\"]+)\".*" "\\1" _soname "${_line}")
    list(APPEND _sonames ${_soname})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _sonames)
set(_patterns "")
foreach(_soname ${_sonames})
  list(APPEND _patterns "*/${_soname}")
endforeach()
# One query for all: each line is "package:arch: /path/soname".
execute_process(COMMAND dpkg-query -S ${_patterns}
  OUTPUT_VARIABLE _owners ERROR_QUIET)
string(REPLACE "\n" ";" _owners "${_owners}")
set(_recommends "")
foreach(_soname ${_sonames})
  set(_package "")
  foreach(_owner ${_owners})
    if(_owner MATCHES "^([^:, ]+)[^ ]*: .*/([^/]+)$" AND CMAKE_MATCH_2 STREQUAL _soname)
      set(_package ${CMAKE_MATCH_1})
      break()
    endif()
  endforeach()
  if(_package)
    list(APPEND _recommends ${_package})
  else()
    message(WARNING "No installed Debian package holds ${_soname}, which tovi loads at run time; "
                    "the package will not recommend it (scripts/setup installs it)")
  endif()
endforeach()
list(REMOVE_DUPLICATES _recommends)
list(JOIN _recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
