# What `cmake --install` puts where, and the Debian package with it (CPack
# packs what these rules install): the program, its manual page, the bash,
# zsh and fish completion scripts, and the README, copyright and changelogs.
# The manual is made from its scdoc source and the completion scripts by the
# built program's own completion command, both at build time, so neither can
# drift from the options. Target tovi_install_files makes them all.
include(GNUInstallDirs)

set(TOVI_PACKAGE_MAINTAINER "tovi maintainers <maintainers@tovi.example.org>"
    CACHE STRING "Maintainer of the Debian package, and its changelog's signature")
set(TOVI_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the package")

# The project's page, as the version banner prints it.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/info/settings.h _homepage REGEX "homepageURL = \"[^\"]+\"")
string(REGEX REPLACE ".*homepageURL = \"([^\"]+)\".*" "\\1" TOVI_HOMEPAGE "${_homepage}")

set(TOVI_INSTALL_FILES_DIR ${PROJECT_BINARY_DIR}/install-files)
set(_dir ${TOVI_INSTALL_FILES_DIR})
set(_capture ${PROJECT_SOURCE_DIR}/cmake/capture.sh)

# The manual page; its header carries the project's version.
configure_file(${PROJECT_SOURCE_DIR}/docs/tovi.1.scd ${_dir}/tovi.1.scd @ONLY)
add_custom_command(OUTPUT ${_dir}/tovi.1
  COMMAND ${_capture} ${_dir}/tovi.1 --stdin ${_dir}/tovi.1.scd ${TOVI_SCDOC}
  DEPENDS ${_dir}/tovi.1.scd ${_capture}
  COMMENT "Writing the manual page tovi.1"
  VERBATIM)

# Debian's packages hold manual pages and changelogs compressed by gzip -9n
# (no name or time stamp inside, so the same input gives the same bytes).
function(tovi_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${_capture} ${output} gzip -9n -c ${input}
    DEPENDS ${input} ${_capture}
    VERBATIM)
endfunction()
tovi_gzip(${_dir}/tovi.1 ${_dir}/tovi.1.gz)
tovi_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${_dir}/changelog.gz)

add_custom_command(OUTPUT ${_dir}/changelog.Debian
  COMMAND ${_capture} ${_dir}/changelog.Debian
    ${PROJECT_SOURCE_DIR}/packaging/debian-changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${PROJECT_NAME} ${PROJECT_VERSION} ${TOVI_PACKAGE_REVISION} ${TOVI_PACKAGE_MAINTAINER}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/debian-changelog ${_capture}
  VERBATIM)
tovi_gzip(${_dir}/changelog.Debian ${_dir}/changelog.Debian.gz)

# The copyright file in Debian's machine-readable format, made from LICENSE:
# its "Copyright (c)" line gives the holders, and the text after that line is
# the MIT licence's stand-alone paragraph (each line indented by one space,
# a blank line written " .").
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _license)
if(NOT _license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n(.*)$")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c)\" line followed by the licence's text")
endif()
set(TOVI_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" _license)
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" _license "${_license}")
string(REPLACE "\n" "\n " TOVI_LICENSE_TEXT " ${_license}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${_dir}/copyright @ONLY)

# Each shell's completion script, as `tovi completion SHELL` prints it.
set(_completions "")
foreach(_shell bash zsh fish)
  set(_file ${_dir}/completions/${_shell})
  add_custom_command(OUTPUT ${_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}/completions
    COMMAND ${_capture} ${_file} $<TARGET_FILE:tovi> completion ${_shell}
    DEPENDS tovi ${_capture}
    COMMENT "Writing the ${_shell} completion script"
    VERBATIM)
  list(APPEND _completions ${_file})
endforeach()

add_custom_target(tovi_install_files ALL DEPENDS
  ${_dir}/tovi.1 ${_dir}/tovi.1.gz ${_dir}/changelog.gz ${_dir}/changelog.Debian.gz ${_completions})

install(TARGETS tovi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package, or cmake --install --strip) also drops the
# compiler's version notes, as Debian's own packaging does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tovi>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${_dir}/tovi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_dir}/completions/bash RENAME tovi
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${_dir}/completions/zsh RENAME _tovi
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${_dir}/completions/fish RENAME tovi.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${_dir}/copyright ${_dir}/changelog.gz
              ${_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
