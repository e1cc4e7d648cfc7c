// Runs one start-up task on a thread of its own with a large stack, while the calling
// thread waits for it.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "support/result.h"

namespace zenak {

inline constexpr std::size_t k_config_thread_stack = 8u * 1024u * 1024u;

// How the task ended when it did not produce a value.
enum class TaskFailure {
    ThreadNotCreated,  // text: "unable to create thread with 8MiB stack: <system error>"
    Faulted,           // the task threw; text: the fault's own report
};

template <typename T>
struct TaskOutcome {
    std::optional<T> value;
    TaskFailure failure = TaskFailure::Faulted;
    std::string text;
};

namespace detail {

// Starts `body(arg)` on a joinable thread with `stack_size` bytes of stack, named `name`
// (at most 15 characters), and joins it. Returns 0 or the error number of the failed step.
int run_on_thread(const char* name, std::size_t stack_size, void* (*body)(void*), void* arg);

std::string thread_creation_text(int error_number);

}  // namespace detail

// Runs `task` on a new thread with an 8 MiB stack named `name`, waits for it and hands its
// value over. An exception escaping the task is the task's fault: it is caught on the task's
// thread and reported, never rethrown.
template <typename T>
TaskOutcome<T> run_with_large_stack(const char* name, std::function<T()> task) {
    struct Shared {
        std::function<T()> task;
        std::string thread_name;
        TaskOutcome<T> outcome;
    } shared{std::move(task), name, {}};

    auto body = [](void* pointer) -> void* {
        auto* state = static_cast<Shared*>(pointer);
        try {
            state->outcome.value.emplace(state->task());
        } catch (const std::exception& fault) {
            state->outcome.failure = TaskFailure::Faulted;
            state->outcome.text = "thread '" + state->thread_name + "' faulted: " + fault.what();
        } catch (...) {
            state->outcome.failure = TaskFailure::Faulted;
            state->outcome.text = "thread '" + state->thread_name + "' faulted";
        }
        return nullptr;
    };
    const int error = detail::run_on_thread(name, k_config_thread_stack, body, &shared);
    if (error != 0) {
        TaskOutcome<T> failed;
        failed.failure = TaskFailure::ThreadNotCreated;
        failed.text = detail::thread_creation_text(error);
        return failed;
    }
    return std::move(shared.outcome);
}

}  // namespace zenak
