# brask_embed_channels(<target> <channels.json>)
# Compiles the channel settings into <target> byte for byte (the symbol
# brask::embedded::kChannelsJsonText). The config library holds no channel text:
# every executable names its own, so the shipped program, test variants and the
# demo can each point at their own patch server.
function(brask_embed_channels target json_file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_channels_json_text.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${json_file} -DOUTPUT=${out}
            -DSYMBOL=kChannelsJsonText -P "${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake"
    DEPENDS "${json_file}" "${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake"
    COMMENT "Embedding channel settings into ${target}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
