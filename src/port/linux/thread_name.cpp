#include "port/thread_name.h"

#include <pthread.h>

#include <string>
#include <string_view>

namespace zenak::port {

void name_this_thread(const char* name) {
    // Linux refuses a name of 16 bytes or more (ERANGE) instead of cutting it.
    const std::string cut(std::string_view(name).substr(0, 15));
    (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace zenak::port
