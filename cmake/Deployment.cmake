# The deployment library of a build of the shell, and the executable that links it.
#
# zenak_add_deployment(<library> VERSION <version> ORIGIN <url> [ENDPOINT <url>]
#     [PUBKEY <base64>] [PKEXEC <absolute path>] [CA_FILE <pem>] [PLACEHOLDER_PAGE <html>])
#
# A small static library that defines what src/app/deployment_values.h declares: the values,
# the extra trusted CA (CA_FILE; none when empty or not given) and the placeholder page
# (PLACEHOLDER_PAGE, stored Brotli-compressed; assets/index.html when not given). ENDPOINT,
# PUBKEY (empty: the default key) and PKEXEC default to the production values (the cache
# variables). The values are checked as the production ones are (src/app/DeploymentValues.cmake),
# so a value of the wrong shape stops the configure step.
#
# zenak_add_shell_executable(<target> DEPLOYMENT <library> [MAIN <source>] [OUTPUT_DIRECTORY <dir>])
#
# The shell's executable: main() (src/app/main.cpp, or MAIN for a test build that adds to
# the application), the application, the backend, and <library>. Every build of
# the shell links exactly one deployment library, so the values it runs with are the ones it
# names, whatever the order on the link line.
include("${PROJECT_SOURCE_DIR}/src/app/DeploymentValues.cmake")

function(zenak_add_deployment library)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;ORIGIN;ENDPOINT;PUBKEY;PKEXEC;CA_FILE;PLACEHOLDER_PAGE" "")
  set(ZENAK_VERSION "${arg_VERSION}")
  set(ZENAK_ORIGIN "${arg_ORIGIN}")
  foreach(pair IN ITEMS "ENDPOINT;ZENAK_UPDATE_ENDPOINT" "PUBKEY;ZENAK_UPDATE_PUBKEY" "PKEXEC;ZENAK_PKEXEC_PATH"
                        "CA_FILE;ZENAK_EXTRA_CA_FILE")
    list(GET pair 0 argument)
    list(GET pair 1 variable)
    if(DEFINED arg_${argument})
      set(${variable} "${arg_${argument}}")
    endif()
  endforeach()
  if(NOT DEFINED arg_CA_FILE)
    set(ZENAK_EXTRA_CA_FILE "")
  endif()
  zenak_check_deployment_values()

  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${library}")
  configure_file("${PROJECT_SOURCE_DIR}/src/app/deployment_values.cpp.in" "${generated}/deployment_values.cpp" @ONLY)
  add_library(${library} STATIC "${generated}/deployment_values.cpp")
  target_include_directories(${library} PRIVATE "${ZENAK_APP_HEADERS}")

  if(ZENAK_EXTRA_CA_FILE STREQUAL "")
    set(extra_ca "${generated}/no_extra_ca.pem")
    if(NOT EXISTS "${extra_ca}")
      file(WRITE "${extra_ca}" "")
    endif()
  else()
    set(extra_ca "${ZENAK_EXTRA_CA_FILE}")
  endif()
  zenak_embed(${library} zenak_extra_ca_pem "${extra_ca}")

  set(page "${PROJECT_SOURCE_DIR}/assets/index.html")
  if(DEFINED arg_PLACEHOLDER_PAGE)
    set(page "${arg_PLACEHOLDER_PAGE}")
  endif()
  zenak_brotli("${page}" "${generated}/index.html.br")
  zenak_embed(${library} zenak_asset_index_html "${generated}/index.html.br")
endfunction()

function(zenak_add_shell_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DEPLOYMENT;MAIN;OUTPUT_DIRECTORY" "")
  if(NOT arg_MAIN)
    set(arg_MAIN "${ZENAK_APP_MAIN}")
  endif()
  add_executable(${target} "${arg_MAIN}")
  target_link_libraries(${target} PRIVATE zenak_app zenak_backend ${arg_DEPLOYMENT})
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  endif()
  zenak_place_web_extension(${target})
endfunction()

# The GTK shell refuses to start without its web-process extension in web-extensions/ beside
# the executable: each executable of the build tree gets a copy there, kept up to date with the
# module (one copy per folder, shared by the executables in it).
set(ZENAK_WEB_EXTENSION_FOLDER "web-extensions" CACHE INTERNAL "Folder beside the executable for the web-process extension")
function(zenak_place_web_extension target)
  if(NOT TARGET zenak_web_extension)
    return()
  endif()
  get_target_property(beside ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT beside)
    set(beside "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(folder "${beside}/${ZENAK_WEB_EXTENSION_FOLDER}")
  string(MAKE_C_IDENTIFIER "web_extension_${folder}" copy_target)
  if(NOT TARGET ${copy_target})
    set(placed "${folder}/libzenak-frame-messages.so")
    add_custom_command(OUTPUT "${placed}"
                       COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
                       COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:zenak_web_extension>" "${placed}"
                       DEPENDS zenak_web_extension VERBATIM)
    add_custom_target(${copy_target} DEPENDS "${placed}")
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()
