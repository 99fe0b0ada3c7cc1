# Data files built into the program. tovi_embed_bytes() adds to a target a
# C++ source, generated at build time by embed_bytes_script.cmake, that
# defines `std::span<const std::uint8_t> FUNCTION()` over the bytes of INPUT.
# The source is made again whenever INPUT or the script changes. An empty
# INPUT gives a function that returns an empty span.
set(TOVI_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_bytes_script.cmake)

function(tovi_embed_bytes target)
  cmake_parse_arguments(ARG "" "INPUT;OUTPUT;HEADER;FUNCTION" "" ${ARGN})
  set(depends ${TOVI_EMBED_SCRIPT})
  if(ARG_INPUT)
    list(APPEND depends ${ARG_INPUT})
  endif()
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} "-DINPUT=${ARG_INPUT}" "-DOUTPUT=${ARG_OUTPUT}"
            "-DHEADER=${ARG_HEADER}" "-DFUNCTION=${ARG_FUNCTION}" -P ${TOVI_EMBED_SCRIPT}
    DEPENDS ${depends}
    COMMENT "Generating ${ARG_OUTPUT}"
    VERBATIM)
  target_sources(${target} PRIVATE ${ARG_OUTPUT})
endfunction()
