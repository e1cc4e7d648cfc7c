// The system's descriptions of errno values and names of signals.
#pragma once

#include <optional>
#include <string>

namespace zenak::port {

// The C library's message for `error_number` ("No such file or directory"), never empty: an
// unknown number gets the library's text for unknown errors. Thread-safe (strerror is not).
std::string error_description(int error_number);

// The C library's message for `error_number`, or nothing when the library has none of its own
// (where error_description would answer with its text for unknown errors). Any thread.
std::optional<std::string> known_error_description(int error_number);

// The name of signal `signal_number` as C spells it ("SIGSEGV"), or nothing for a number that
// names no signal the system has a name for. Any thread.
std::optional<std::string> signal_name(int signal_number);

}  // namespace zenak::port
