// Punycode (RFC 3492), for the labels of international domain names.
#include "support/url_punycode.h"

namespace zenak::url_detail {

namespace {

constexpr uint64_t k_base = 36;
constexpr uint64_t k_tmin = 1;
constexpr uint64_t k_tmax = 26;
constexpr uint64_t k_skew = 38;
constexpr uint64_t k_damp = 700;
constexpr uint64_t k_initial_bias = 72;
constexpr uint64_t k_initial_n = 128;
// Far above any code point, far below overflow of the arithmetic below.
constexpr uint64_t k_limit = uint64_t{1} << 40;

// Derives the bias for the next number from the delta just written; a larger bias gives more of
// the leading digits the lowest threshold. With delta 745, 6 points and first_time, 745 / 700
// gives 1, 1 / 6 adds 0, and the bias is 36 * 1 / 39 = 0.
uint64_t adapt(uint64_t delta, uint64_t points, bool first_time) {
    delta = first_time ? delta / k_damp : delta / 2;
    delta += delta / points;
    uint64_t k = 0;
    while (delta > ((k_base - k_tmin) * k_tmax) / 2) {
        delta /= k_base - k_tmin;
        k += k_base;
    }
    return k + (((k_base - k_tmin + 1) * delta) / (delta + k_skew));
}

uint64_t threshold(uint64_t k, uint64_t bias) {
    if (k <= bias) return k_tmin;
    if (k >= bias + k_tmax) return k_tmax;
    return k - bias;
}

char encode_digit(uint64_t digit) { return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26)); }

}  // namespace

std::optional<std::string> punycode_encode(std::u32string_view input) {
    std::string output;
    uint64_t basic_count = 0;
    for (char32_t c : input) {
        if (c < 0x80) {
            output.push_back(static_cast<char>(c));
            ++basic_count;
        } else if (c > 0x10FFFF) {
            return std::nullopt;
        }
    }
    // The separator is written only after at least one ASCII character, so "abc" gives "abc-" and
    // an empty input gives an empty string.
    if (basic_count > 0) output.push_back('-');

    uint64_t n = k_initial_n;
    uint64_t delta = 0;
    uint64_t bias = k_initial_bias;
    uint64_t handled = basic_count;
    while (handled < input.size()) {
        uint64_t next = k_limit;
        for (char32_t c : input)
            if (c >= n && c < next) next = c;
        // Jumps over the unused code points between n and next in one step. For "bücher" this is
        // (252 - 128) * 6 = 744, and the 'b' before the ü then makes it 745.
        delta += (next - n) * (handled + 1);
        if (delta >= k_limit) return std::nullopt;
        n = next;
        for (char32_t c : input) {
            if (c < n && ++delta >= k_limit) return std::nullopt;
            if (c != n) continue;
            uint64_t q = delta;
            // Writes delta with the least significant digit first and ends on a digit below its
            // threshold. 745 with bias 72 gives 10, 21, 0, so "bücher" becomes "bcher-kva".
            for (uint64_t k = k_base;; k += k_base) {
                uint64_t t = threshold(k, bias);
                if (q < t) break;
                output.push_back(encode_digit(t + (q - t) % (k_base - t)));
                q = (q - t) / (k_base - t);
            }
            output.push_back(encode_digit(q));
            bias = adapt(delta, handled + 1, handled == basic_count);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return output;
}

}  // namespace zenak::url_detail
