# zenak_embed(<target> <symbol> <file>): compiles <file> into <target> as
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
# The bytes are written as a C array so nothing depends on assembler directives.
# May be called from any directory.
function(zenak_embed target symbol file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    DEPENDS "${file}" "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
  # A custom command's rule reaches only targets of its own directory; this target carries it
  # to <target> when zenak_embed is called from another folder's CMakeLists.txt.
  add_custom_target(embed_${symbol} DEPENDS "${out}")
  add_dependencies(${target} embed_${symbol})
endfunction()
