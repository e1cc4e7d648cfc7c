#include "payloads.h"

namespace zenak::bench {

std::string make_json_string(std::size_t size) {
    std::string text;
    text.reserve(size);
    text.push_back('"');
    for (std::size_t i = 1; i + 1 < size; ++i) text.push_back(static_cast<char>('a' + (i * 7) % 26));
    text.push_back('"');
    return text;
}

std::string make_json_payload(std::size_t size) {
    constexpr std::size_t item = 64;  // quotes included
    std::string text;
    text.reserve(size);
    text.push_back('[');
    // Whole items while one more, with its separator, still leaves room for a separator, a
    // last string of at least two bytes and the closing bracket.
    std::size_t index = 0;
    while (text.size() + (index > 0 ? 1 : 0) + item + 4 <= size) {
        if (index > 0) text.push_back(',');
        text.push_back('"');
        for (std::size_t j = 0; j + 2 < item; ++j) text.push_back(static_cast<char>('a' + (index * 7 + j) % 26));
        text.push_back('"');
        ++index;
    }
    const std::size_t rest = size - text.size() - 1 - (index > 0 ? 1 : 0);
    if (index > 0) text.push_back(',');
    text += make_json_string(rest);
    text.push_back(']');
    return text;
}

std::vector<std::uint8_t> make_bytes_payload(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + 7) & 0xff);
    return bytes;
}

}  // namespace zenak::bench
