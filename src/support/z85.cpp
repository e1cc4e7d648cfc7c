/*
 * Turns binary data into printable text and back, one group at a time: four bytes form a
 * big-endian 32-bit number, written as five base-85 digits with the most significant first. Both
 * directions check the length before anything else, so the loops can index a whole group freely.
 * They share one alphabet, from which the decoding table is computed at compile time. On an error
 * the output gathered so far is dropped.
 */
#include "support/z85.h"

#include <array>

namespace zenak {
namespace {

constexpr std::string_view k_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(k_alphabet.size() == 85);
// Digits run from 0 to 84, so this value cannot be mistaken for one.
constexpr std::uint8_t k_invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(k_invalid);
    for (std::size_t i = 0; i < k_alphabet.size(); ++i)
        table[static_cast<unsigned char>(k_alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr std::array<std::uint8_t, 256> k_decode = make_decode_table();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0)
        return Error("Z85 input length " + std::to_string(bytes.size()) + " is not a multiple of 4");
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
        char group[5];
        // The remainder yields the last digit first, so the group is filled from the back. Bytes
        // 00 00 00 56 are 86, which gives "00011".
        for (int k = 4; k >= 0; --k) {
            group[k] = k_alphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0)
        return Error("Z85 text length " + std::to_string(text.size()) + " is not a multiple of 5");
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        // Wider than 32 bits so that an oversized group reaches the check below instead of
        // wrapping round to a valid-looking value.
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            // The cast keeps characters from 0x80 up from becoming negative indexes where char is
            // signed.
            const std::uint8_t digit = k_decode[static_cast<unsigned char>(text[i + k])];
            if (digit == k_invalid)
                return Error("Invalid Z85 character " + std::to_string(static_cast<unsigned char>(text[i + k])) +
                             " at offset " + std::to_string(i + k));
            value = value * 85 + digit;
        }
        // Five digits reach 85^5 - 1, above 2^32 - 1: such groups name no four bytes.
        if (value > 0xFFFFFFFFu) return Error("Z85 group at offset " + std::to_string(i) + " exceeds 32 bits");
        out.push_back(static_cast<std::uint8_t>(value >> 24));
        out.push_back(static_cast<std::uint8_t>(value >> 16));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

}  // namespace zenak
