# zenak_embed(<target> <symbol> <file>): compiles <file> into <target> as
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
# The bytes are written as a C array so nothing depends on assembler directives.
# May be called from any directory.
# The same symbol may be embedded into several targets (each build of the shell has its own
# placeholder page), of which an executable links one.
function(zenak_embed target symbol file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed/${target}/${symbol}.cpp")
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
  add_custom_target(embed_${target}_${symbol} DEPENDS "${out}")
  add_dependencies(${target} embed_${target}_${symbol})
endfunction()

# zenak_brotli(<input> <output>): a build step that writes <input> Brotli-compressed (quality 9)
# to <output>; a target that lists <output> among its sources runs it.
find_program(ZENAK_BROTLI_EXECUTABLE brotli REQUIRED)
function(zenak_brotli input output)
  get_filename_component(folder "${output}" DIRECTORY)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND ${ZENAK_BROTLI_EXECUTABLE} --quality=9 --force "--output=${output}" "${input}"
    DEPENDS "${input}"
    COMMENT "Compressing ${input}"
    VERBATIM)
endfunction()
