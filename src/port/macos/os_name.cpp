/*
 * Names macOS "macos" for pages but "darwin" for updates.
 */
#include "port/os_name.h"

namespace zenak::port {

std::string_view page_os_name() { return "macos"; }

std::string_view update_os_name() { return "darwin"; }

}  // namespace zenak::port
