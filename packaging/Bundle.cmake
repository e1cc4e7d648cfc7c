# zenak_install_bundle(<target> VERSION <version> [COMPONENT <name>])
#
# Installs <target>'s executable, an Info.plist that names it and (GTK) the web-process
# extension in web-extensions/ into the bundle folder
# (ZENAK_BUNDLE_INSTALL_DIR below the prefix). With COMPONENT the rules stay out of a plain
# cmake --install and run only with --component <name>: the end-to-end update test lays out
# its loopback builds this way, through the same rules as the product.

# Must equal the identifier compiled into the program (src/app/config_context.cpp): the updater
# compares the two before it replaces a bundle. tests/packaging checks that they agree.
set(ZENAK_IDENTIFIER "com.oskelvarin.zenak-terminal" CACHE INTERNAL "Application identifier")
set(ZENAK_PRODUCT_NAME "Zenak Terminal" CACHE INTERNAL "Product name")
set(ZENAK_BUNDLE_INSTALL_DIR "lib/zenak-terminal" CACHE STRING
    "Bundle folder, relative to the install prefix; a self-update replaces it as a whole")
if(IS_ABSOLUTE "${ZENAK_BUNDLE_INSTALL_DIR}" OR ZENAK_BUNDLE_INSTALL_DIR MATCHES "(^|/)\\.\\.?(/|$)"
   OR ZENAK_BUNDLE_INSTALL_DIR STREQUAL "")
  message(FATAL_ERROR "ZENAK_BUNDLE_INSTALL_DIR \"${ZENAK_BUNDLE_INSTALL_DIR}\" must be a folder below the install prefix, such as lib/zenak-terminal")
endif()

function(zenak_install_bundle target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;COMPONENT" "")
  get_target_property(ZENAK_EXECUTABLE_NAME ${target} OUTPUT_NAME)
  if(NOT ZENAK_EXECUTABLE_NAME)
    set(ZENAK_EXECUTABLE_NAME ${target})
  endif()
  set(ZENAK_VERSION "${arg_VERSION}")
  set(plist "${CMAKE_CURRENT_BINARY_DIR}/bundle-${target}/Info.plist")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Info.plist.in" "${plist}" @ONLY)

  set(scope "")
  if(arg_COMPONENT)
    set(scope COMPONENT "${arg_COMPONENT}" EXCLUDE_FROM_ALL)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION "${ZENAK_BUNDLE_INSTALL_DIR}" ${scope})
  install(FILES "${plist}" DESTINATION "${ZENAK_BUNDLE_INSTALL_DIR}" ${scope})
  if(TARGET zenak_web_extension)
    # The message road's web-process extension, which the shell refuses to start without.
    install(TARGETS zenak_web_extension LIBRARY DESTINATION "${ZENAK_BUNDLE_INSTALL_DIR}/${ZENAK_WEB_EXTENSION_FOLDER}"
            ${scope})
  endif()
endfunction()
