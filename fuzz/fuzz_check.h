// Property checks for the fuzz targets. A failed check prints what broke and aborts, which
// libFuzzer reports as a crash and saves the input for reproduction. Unlike assert() it stays
// on in release builds (NDEBUG), which is how the fuzz targets are built.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define ZENAK_FUZZ_CHECK(condition)                                                               \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

namespace zenak::fuzz {

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF). The codecs
// under test replace anything else, so exact round trips are only promised for this.
inline bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code_point = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code_point = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code_point = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code_point = lead & 0x07;
            minimum = 0x10000;
        } else
            return false;
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code_point = (code_point << 6) | (next & 0x3F);
        }
        if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// UTF-8 to code points; each byte that does not start a well-formed sequence becomes U+FFFD.
inline std::u32string to_code_points(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 1;
        while (i + length <= text.size() && length <= 4 && !is_utf8(text.substr(i, length))) ++length;
        if (i + length > text.size() || length > 4) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        const std::string_view piece = text.substr(i, length);
        char32_t code_point = length == 1 ? static_cast<unsigned char>(piece[0])
                                          : static_cast<unsigned char>(piece[0]) & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (piece[k] & 0x3F);
        out.push_back(code_point);
        i += length;
    }
    return out;
}

// Splits off the text before the first line feed; `rest` keeps what follows it (nothing when
// there is no line feed). Targets that take several texts separate them this way.
inline std::string_view take_line(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

}  // namespace zenak::fuzz
