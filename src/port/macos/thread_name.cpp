#include "port/thread_name.h"

#include <pthread.h>

#include <string>
#include <string_view>

namespace zenak::port {

void name_this_thread(const char* name) {
    // macOS names only the calling thread, and refuses a name of 64 bytes or more
    // (ENAMETOOLONG) instead of cutting it.
    const std::string cut(std::string_view(name).substr(0, 63));
    (void)pthread_setname_np(cut.c_str());
}

}  // namespace zenak::port
