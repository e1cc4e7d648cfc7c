#include "port/executable_path.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "port/macos/apple_sdk.h"
#include "support/system_error.h"

namespace zenak::port {

Result<std::filesystem::path> executable_path_as_started() {
    // The path as the program was started, links not resolved (realpath would resolve them).
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return Error(errno_text(ENOENT));
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return std::filesystem::path(buffer);
}

}  // namespace zenak::port
