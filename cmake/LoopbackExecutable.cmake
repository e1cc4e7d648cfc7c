# zenak_add_loopback_executable(<target>
#     OUTPUT_NAME <file name> OUTPUT_DIRECTORY <dir> VERSION <version> ORIGIN <url>
#     [ENDPOINT <url>] [PUBKEY <base64>] [PKEXEC <absolute path>] CA_FILE <pem>)
#
# A second build of the application with other deployment values, for tests that run it
# against local servers: the same libraries as zenak-terminal with a deployment library of its
# own, <target>-deployment (cmake/Deployment.cmake). ENDPOINT, PUBKEY and PKEXEC (the program
# that starts the install mode with administrator rights, for example a test's stand-in)
# default to the production values.
function(zenak_add_loopback_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;OUTPUT_DIRECTORY" "")
  zenak_add_deployment(${target}-deployment ${arg_UNPARSED_ARGUMENTS})
  zenak_add_shell_executable(${target} DEPLOYMENT ${target}-deployment OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${arg_OUTPUT_NAME}")
endfunction()
