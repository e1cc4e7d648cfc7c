/*
 * Creates a pthread with a chosen stack size, waits for it to end, and reports a failed pthread
 * step as an error number that the caller can put into words.
 */
#include "app/config_thread.h"

#include "port/thread_name.h"
#include "support/system_error.h"

namespace zenak::detail {

int run_on_thread(const char* name, std::size_t stack_size, void* (*body)(void*), void* arg) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) return error;
    error = pthread_attr_setstacksize(&attributes, stack_size);
    if (error != 0) {
        pthread_attr_destroy(&attributes);
        return error;
    }
    // The thread names itself, so that the name is in place before the task runs.
    struct Start {
        const char* name;
        void* (*body)(void*);
        void* arg;
    } start{name, body, arg};
    auto trampoline = [](void* pointer) -> void* {
        auto* start = static_cast<Start*>(pointer);
        port::name_this_thread(start->name);
        return start->body(start->arg);
    };
    pthread_t thread;
    // The pthread calls return the error number instead of setting errno. `start` lives in this
    // stack frame, so the new thread can read it only because the join below keeps the frame alive
    // until that thread ends.
    error = pthread_create(&thread, &attributes, trampoline, &start);
    pthread_attr_destroy(&attributes);
    if (error != 0) return error;
    return pthread_join(thread, nullptr);
}

std::string thread_creation_text(int error_number) {
    return "unable to create thread with 8MiB stack: " + errno_text(error_number);
}

}  // namespace zenak::detail
