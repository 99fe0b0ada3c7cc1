# Every library is found through pkg-config (or CMake's own module where
# Debian ships no .pc file); all missing ones are reported together.
find_package(PkgConfig REQUIRED)

set(TOVI_MISSING "")
set(TOVI_DECODER_LIBS "")
macro(tovi_require_pc target module debian_pkg)
  pkg_check_modules(${target} IMPORTED_TARGET ${module})
  if(${target}_FOUND)
    list(APPEND TOVI_DECODER_LIBS PkgConfig::${target})
  else()
    list(APPEND TOVI_MISSING ${debian_pkg})
  endif()
endmacro()

tovi_require_pc(JPEG libjpeg libjpeg62-turbo-dev)
tovi_require_pc(ZLIB zlib zlib1g-dev)
tovi_require_pc(DEFLATE libdeflate libdeflate-dev)

# HTTP and X11 are loaded at run time (dlopen by soname) only by the runs
# that read the clipboard, and the decoders of every format but JPEG and PNG
# (GIF, TIFF, WebP, AVIF, HEIF, JPEG XL, SVG) only when a picture of theirs
# arrives; the build needs their headers alone.
set(TOVI_RUNTIME_LOADED_INCLUDES "")
macro(tovi_require_headers target module debian_pkg)
  pkg_check_modules(${target} ${module})
  if(${target}_FOUND)
    list(APPEND TOVI_RUNTIME_LOADED_INCLUDES ${${target}_INCLUDE_DIRS})
  else()
    list(APPEND TOVI_MISSING ${debian_pkg})
  endif()
endmacro()
tovi_require_headers(CURL libcurl libcurl4-openssl-dev)
tovi_require_headers(XCB xcb libxcb1-dev)
tovi_require_headers(TIFF libtiff-4 libtiff-dev)
tovi_require_headers(WEBP "libwebp;libwebpdemux" libwebp-dev)
tovi_require_headers(AVIF libavif libavif-dev)
tovi_require_headers(HEIF libheif libheif-dev)
tovi_require_headers(JXL "libjxl;libjxl_threads" libjxl-dev)
tovi_require_headers(RSVG "librsvg-2.0;cairo" librsvg2-dev)

# giflib 5.2 on Debian 12 ships no .pc file; CMake's module finds its header.
find_package(GIF)
if(GIF_FOUND)
  list(APPEND TOVI_RUNTIME_LOADED_INCLUDES ${GIF_INCLUDE_DIRS})
else()
  list(APPEND TOVI_MISSING libgif-dev)
endif()

# QOI's reference decoder is one header (no .pc file), compiled into the
# program.
find_path(QOI_INCLUDE_DIR qoi.h)
if(NOT QOI_INCLUDE_DIR)
  list(APPEND TOVI_MISSING libqoi-dev)
endif()

# libspng decodes PNG in the tests and the PNG fuzz target, as the
# reference the program's own PNG decoder must match pixel for pixel.
pkg_check_modules(SPNG IMPORTED_TARGET spng)
if(NOT SPNG_FOUND)
  list(APPEND TOVI_MISSING libspng-dev)
endif()

if(TOVI_BUILD_TESTS)
  find_package(GTest)
  if(NOT GTest_FOUND)
    list(APPEND TOVI_MISSING libgtest-dev)
  endif()
endif()
find_package(benchmark QUIET)

# The manual page is written in scdoc and turned into roff at build time.
find_program(TOVI_SCDOC scdoc)
if(NOT TOVI_SCDOC)
  list(APPEND TOVI_MISSING scdoc)
endif()

if(TOVI_MISSING)
  list(JOIN TOVI_MISSING " " _missing)
  message(FATAL_ERROR "Missing libraries or tools; install them with scripts/setup or:\n  apt-get install ${_missing}")
endif()
