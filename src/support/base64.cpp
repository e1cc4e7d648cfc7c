#include "support/base64.h"

#include <array>

namespace zenak {
namespace {

constexpr std::string_view k_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char k_pad = '=';
constexpr std::uint8_t k_invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(k_invalid);
    for (std::size_t i = 0; i < k_alphabet.size(); ++i)
        table[static_cast<unsigned char>(k_alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr std::array<std::uint8_t, 256> k_decode = make_decode_table();

std::uint8_t value_of(char c) { return k_decode[static_cast<unsigned char>(c)]; }

Error invalid_symbol(char c, std::size_t offset) {
    return Error("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
                 std::to_string(offset) + ".");
}

Error invalid_last_symbol(char c, std::size_t offset) {
    return Error("Invalid last symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
                 std::to_string(offset) + ".");
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += k_alphabet[(n >> 18) & 63];
        out += k_alphabet[(n >> 12) & 63];
        out += k_alphabet[(n >> 6) & 63];
        out += k_alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        out += k_alphabet[(n >> 18) & 63];
        out += k_alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += k_alphabet[(n >> 18) & 63];
        out += k_alphabet[(n >> 12) & 63];
        out += k_alphabet[(n >> 6) & 63];
        out += k_pad;
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    const std::size_t length = text.size();
    const std::size_t remainder = length % 4;

    // A lone byte past the last full group is most often a stray separator (a newline, say):
    // name it as the symbol it is rather than as a length problem. "=" is left to the padding
    // rules below, as it may continue padding from the group before.
    if (remainder == 1 && text.back() != k_pad && value_of(text.back()) == k_invalid)
        return invalid_symbol(text.back(), length - 1);

    // Every group but the last must be four alphabet symbols; "=" there is a misplaced symbol.
    // The last group is the final 1 to 4 bytes.
    const std::size_t tail_start = length == 0 ? 0 : (remainder == 0 ? length - 4 : length - remainder);

    std::vector<std::uint8_t> out;
    out.reserve(length / 4 * 3 + 3);
    for (std::size_t group = 0; group < tail_start; group += 4) {
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint8_t v = value_of(text[group + k]);
            if (v == k_invalid) return invalid_symbol(text[group + k], group + k);
            n = (n << 6) | v;
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }

    std::array<std::uint8_t, 4> symbols{};
    std::size_t symbol_count = 0;
    std::size_t pad_count = 0;
    std::size_t first_pad = 0;
    char last_symbol = 0;
    for (std::size_t i = tail_start; i < length; ++i) {
        const char c = text[i];
        if (c == k_pad) {
            // Padding may only follow two or three symbols of a group.
            if (i - tail_start < 2) return invalid_symbol(c, i);
            if (pad_count == 0) first_pad = i;
            ++pad_count;
            continue;
        }
        // A symbol after padding: the padding is what is out of place.
        if (pad_count > 0) return invalid_symbol(k_pad, first_pad);
        const std::uint8_t v = value_of(c);
        if (v == k_invalid) return invalid_symbol(c, i);
        symbols[symbol_count++] = v;
        last_symbol = c;
    }

    if (length > 0 && symbol_count < 2) return Error("Invalid input length: " + std::to_string(length));
    if ((symbol_count + pad_count) % 4 != 0) return Error("Invalid padding");

    std::uint32_t n = (std::uint32_t{symbols[0]} << 18) | (std::uint32_t{symbols[1]} << 12) |
                      (std::uint32_t{symbols[2]} << 6) | symbols[3];
    const std::size_t tail_bytes = symbol_count * 6 / 8;
    // Bits of the last symbol beyond the encoded bytes must be zero, so that every byte string
    // has exactly one encoding.
    const std::uint32_t unused_bits = 0xFFFFFFu >> (tail_bytes * 8);
    if ((n & unused_bits) != 0) return invalid_last_symbol(last_symbol, tail_start + symbol_count - 1);
    for (std::size_t k = 0; k < tail_bytes; ++k) out.push_back(static_cast<std::uint8_t>(n >> (16 - 8 * k)));
    return out;
}

}  // namespace zenak
