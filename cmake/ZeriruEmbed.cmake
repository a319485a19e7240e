# zeriru_embed(<target> <options-file> [PASSWORD <password>] [ENVIRONMENT <VAR=value>...]): after
# <target> is linked, zeriru-embed (run with the given environment variables) appends the reporter
# data (options from <options-file>, relative to the calling folder, and the debug block made from the
# target's line table and symbols, its names enciphered with <password> when one is given) to its file.
# Editing the options file relinks the target, so the data always matches it.
function(zeriru_embed target options_file)
  cmake_parse_arguments(ARG "" "PASSWORD" "ENVIRONMENT" ${ARGN})
  get_filename_component(_options "${options_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  add_dependencies(${target} zeriru-embed)
  # A new zeriru-embed relinks the target too, so that its block is written by the tool as it is now.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${_options}" "$<TARGET_FILE:zeriru-embed>")
  set(_password)
  if(DEFINED ARG_PASSWORD)
    set(_password --password "${ARG_PASSWORD}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env ${ARG_ENVIRONMENT} $<TARGET_FILE:zeriru-embed> ${_password} $<TARGET_FILE:${target}> "${_options}"
    COMMENT "Embedding reporter data into ${target}"
    VERBATIM)
endfunction()
