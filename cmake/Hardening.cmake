# Optimised builds (Release, which `make build` and `make deb` use, and
# RelWithDebInfo, MinSizeRel) carry the hardening Debian gives its own
# packages: the flags dpkg-buildflags prints with every hardening feature on
# (on Debian 12 -D_FORTIFY_SOURCE=2, -fstack-protector-strong,
# -Wformat -Werror=format-security, -Wl,-z,relro -Wl,-z,now; the compiler
# builds position-independent executables by default). They are read once,
# at configure time; DEB_BUILD_MAINT_OPTIONS and dpkg's other variables in
# the environment still apply on top. Without dpkg-buildflags the same list
# is set here.
#
# Its -O2 and -g are left out: the build type chooses the optimisation
# level (-O3 for Release, which the release speed depends on) and the
# debugging information. Hardened, the program executes within 0.2% of the
# instructions it executes without, on the bench photos in every mode.
# Sanitizer builds are left alone: fortified string functions would hide
# accesses from AddressSanitizer.
option(TOVI_HARDENING "Build optimised builds with Debian's hardening flags" ON)

set(TOVI_HARDENED OFF)
set(_pie_compile "")
set(_pie_link "")
if(TOVI_HARDENING AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  find_program(TOVI_DPKG_BUILDFLAGS dpkg-buildflags)
  mark_as_advanced(TOVI_DPKG_BUILDFLAGS)
  if(TOVI_DPKG_BUILDFLAGS)
    foreach(_kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
      # Run from the source folder: its reproducible-build prefix map
      # (-ffile-prefix-map=SOURCE=.) is taken from the working folder.
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env
          "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
          ${TOVI_DPKG_BUILDFLAGS} --get ${_kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE _flags
        OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(_flags UNIX_COMMAND "${_flags}")
      list(FILTER _flags EXCLUDE REGEX "^-(O|g)")
      set(_hardening_${_kind} ${_flags})
    endforeach()
  else()
    set(_hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(_hardening_CFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(_hardening_CXXFLAGS ${_hardening_CFLAGS})
    set(_hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
    # A position-independent executable, which Debian's compiler makes by
    # default: -fPIE for the program and its static core (CMake's
    # POSITION_INDEPENDENT_CODE would give the core -fPIC, whose calls
    # between the core's own functions must allow for interposition), -pie
    # when linking the program.
    set(_type "$<TARGET_PROPERTY:TYPE>")
    set(_pie_compile "$<$<OR:$<STREQUAL:${_type},EXECUTABLE>,$<STREQUAL:${_type},STATIC_LIBRARY>>:-fPIE>")
    set(_pie_link "$<$<STREQUAL:${_type},EXECUTABLE>:-pie>")
  endif()
  list(JOIN _hardening_CPPFLAGS " " _cppflags)
  list(JOIN _hardening_CXXFLAGS " " _cxxflags)
  list(JOIN _hardening_LDFLAGS " " _ldflags)
  message(STATUS "Hardening of optimised builds: ${_cppflags} ${_cxxflags} ${_ldflags}")

  set(_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  add_compile_options(
    "$<${_optimised}:${_pie_compile}>"
    "$<${_optimised}:${_hardening_CPPFLAGS}>"
    "$<$<AND:${_optimised},$<COMPILE_LANGUAGE:CXX>>:${_hardening_CXXFLAGS}>"
    "$<$<AND:${_optimised},$<COMPILE_LANGUAGE:C>>:${_hardening_CFLAGS}>")
  add_link_options("$<${_optimised}:${_hardening_LDFLAGS}>" "$<${_optimised}:${_pie_link}>")
  set(TOVI_HARDENED "$<BOOL:${_optimised}>")
endif()
