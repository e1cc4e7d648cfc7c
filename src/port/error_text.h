// The system's description of an errno value.
#pragma once

#include <string>

namespace zenak::port {

// The C library's message for `error_number` ("No such file or directory"), never empty: an
// unknown number gets the library's text for unknown errors. Thread-safe (strerror is not).
std::string error_description(int error_number);

}  // namespace zenak::port
