// Property checks for the fuzz targets. A failed check prints what broke and aborts, which
// libFuzzer reports as a crash and saves the input for reproduction. Unlike assert() it stays
// on in release builds (NDEBUG), which is how the fuzz targets are built.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#define ZENAK_FUZZ_CHECK(condition)                                                            \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace zenak::fuzz {

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace zenak::fuzz
