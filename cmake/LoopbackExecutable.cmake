# zenak_add_loopback_executable(<target>
#     OUTPUT_NAME <file name> OUTPUT_DIRECTORY <dir> VERSION <version> ORIGIN <url>
#     [ENDPOINT <url>] [PUBKEY <base64>] [PKEXEC <absolute path>] CA_FILE <pem>)
#
# A second build of the application with other deployment values, for tests that run it
# against local servers: the same objects as zenak-terminal except the compiled-in
# configuration (config_context.cpp and the embedded extra CA), which is compiled again with
# these values. Its own objects come first on the link line, so the linker never takes the
# production ones from zenak_core. ENDPOINT, PUBKEY and PKEXEC (the program that starts the
# install mode with administrator rights, for example a test's stand-in) default to the
# production values.
# The values are checked like the production ones (src/app/DeploymentValues.cmake).
function(zenak_add_loopback_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;OUTPUT_DIRECTORY;VERSION;ORIGIN;ENDPOINT;PUBKEY;PKEXEC;CA_FILE" "")
  set(ZENAK_VERSION "${arg_VERSION}")
  set(ZENAK_ORIGIN "${arg_ORIGIN}")
  if(DEFINED arg_ENDPOINT)
    set(ZENAK_UPDATE_ENDPOINT "${arg_ENDPOINT}")
  endif()
  if(DEFINED arg_PUBKEY)
    set(ZENAK_UPDATE_PUBKEY "${arg_PUBKEY}")
  endif()
  if(DEFINED arg_PKEXEC)
    set(ZENAK_PKEXEC_PATH "${arg_PKEXEC}")
  endif()
  set(ZENAK_EXTRA_CA_FILE "${arg_CA_FILE}")
  include("${PROJECT_SOURCE_DIR}/src/app/DeploymentValues.cmake")
  zenak_check_deployment_values()

  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}-generated")
  configure_file("${PROJECT_SOURCE_DIR}/src/app/deployment_values.h.in"
                 "${generated}/app/deployment_values.h" @ONLY)
  # zenak_embed's helper target is named after the symbol, which the production build has
  # taken, so the same step is written out here.
  set(ca_source "${generated}/zenak_extra_ca_pem.cpp")
  add_custom_command(
    OUTPUT "${ca_source}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${arg_CA_FILE} -DOUTPUT=${ca_source} -DSYMBOL=zenak_extra_ca_pem
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    DEPENDS "${arg_CA_FILE}" "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    VERBATIM)

  add_executable(${target}
    "${PROJECT_SOURCE_DIR}/src/app/main.cpp"
    "${PROJECT_SOURCE_DIR}/src/app/config_context.cpp"
    "${ca_source}")
  target_include_directories(${target} BEFORE PRIVATE "${generated}")
  target_link_libraries(${target} PRIVATE zenak_backend)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${arg_OUTPUT_NAME}"
    RUNTIME_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
endfunction()
