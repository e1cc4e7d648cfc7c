/*
 * Pages and updates get the same constant name on Linux.
 */
#include "port/os_name.h"

namespace zenak::port {

std::string_view page_os_name() { return "linux"; }

std::string_view update_os_name() { return "linux"; }

}  // namespace zenak::port
