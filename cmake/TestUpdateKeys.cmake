# zenak_test_update_keys(<directory> <pubkey variable>)
#
# Made once per build tree in <directory>, for tests that run a loopback build of the
# application against packages they sign themselves: a test CA with a certificate for
# localhost and 127.0.0.1 (ca.pem, server.pem, server.key), and a minisign key pair without a
# password (update.pub, update.key). Sets <pubkey variable> to the base64 of update.pub, the
# form ZENAK_UPDATE_PUBKEY takes.
function(zenak_test_update_keys keys pubkey_var)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(ZENAK_MINISIGN minisign REQUIRED)
  find_program(ZENAK_BASE64 base64 REQUIRED)
  file(MAKE_DIRECTORY "${keys}")
  if(NOT EXISTS "${keys}/server.pem")
    execute_process(
      COMMAND "${Python3_EXECUTABLE}" -c "import sys; sys.path.insert(0, sys.argv[1]); import harness; harness.make_ca(sys.argv[2])"
              "${PROJECT_SOURCE_DIR}/bench/driver" "${keys}"
      RESULT_VARIABLE result ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "making the test CA failed: ${output}")
    endif()
  endif()
  if(NOT EXISTS "${keys}/update.pub")
    execute_process(COMMAND "${ZENAK_MINISIGN}" -G -W -f -p "${keys}/update.pub" -s "${keys}/update.key"
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "minisign -G failed: ${output}")
    endif()
  endif()
  execute_process(COMMAND "${ZENAK_BASE64}" -w0 "${keys}/update.pub" OUTPUT_VARIABLE pubkey COMMAND_ERROR_IS_FATAL ANY)
  set(${pubkey_var} "${pubkey}" PARENT_SCOPE)
endfunction()
