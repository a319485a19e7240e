# zeriru_embed(<target> <options-file>): after <target> is linked, zeriru-embed appends the reporter data
# (options from <options-file>, relative to the calling folder) to its file. Editing the options file
# relinks the target, so the data always matches it.
function(zeriru_embed target options_file)
  get_filename_component(_options "${options_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  add_dependencies(${target} zeriru-embed)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${_options}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:zeriru-embed> $<TARGET_FILE:${target}> "${_options}"
    COMMENT "Embedding reporter data into ${target}"
    VERBATIM)
endfunction()
