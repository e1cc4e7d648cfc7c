#include "port/executable_path.h"

#include <sys/auxv.h>

#include <cerrno>

#include "support/system_error.h"

namespace zenak::port {

Result<std::filesystem::path> executable_path_as_started() {
    // The name the kernel was asked to execute; /proc/self/exe would already have resolved
    // the links in it.
    const char* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!name || !*name) return Error(errno_text(ENOENT));
    return std::filesystem::path(name);
}

}  // namespace zenak::port
