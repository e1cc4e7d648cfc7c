// The host parser: IPv6 and IPv4 addresses, opaque hosts and domains.
#include "support/url.h"
#include "support/url_code_points.h"

#include <vector>

namespace zenak {

namespace {

using namespace url_detail;

// Turns the text of a URL's host into a Host value, or an error when the text is malformed.
// parse_host chooses by form: a leading '[' means IPv6, Opaque mode keeps the name nearly as
// written, and other text is percent-decoded, converted to ASCII and checked for forbidden
// characters. The IPv4 test runs on that ASCII result, so an address whose digits were escaped is
// still recognised. The helpers share no state and hand failures back as Result errors.
constexpr char32_t k_eof = 0xFFFFFFFF;

Error invalid_ipv6() { return Error("invalid IPv6 address"); }
Error invalid_ipv4() { return Error("invalid IPv4 address"); }
Error invalid_domain_character() { return Error("invalid domain character"); }

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

// A '%' left after decoding, as in "a%2541" which decodes to "a%41", makes a domain invalid, while
// an opaque host may keep its escapes.
bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Result<std::array<uint16_t, 8>> parse_ipv6(std::u32string_view input) {
    std::array<uint16_t, 8> address{};
    int piece_index = 0;
    // Index at which the pieces after "::" begin, or -1 until one is seen. A second "::" is
    // refused because the split of zeros between the two would be ambiguous.
    int compress = -1;
    size_t pointer = 0;
    // Reading past the end yields k_eof, which is no valid code point, so the lookaheads below
    // need no bounds checks.
    auto at = [&](size_t i) { return i < input.size() ? input[i] : k_eof; };

    if (at(0) == ':') {
        if (at(1) != ':') return invalid_ipv6();
        pointer = 2;
        compress = ++piece_index;
    }
    while (at(pointer) != k_eof) {
        // A ninth piece would be written past the end of address.
        if (piece_index == 8) return invalid_ipv6();
        if (at(pointer) == ':') {
            if (compress != -1) return invalid_ipv6();
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        uint32_t value = 0;
        size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 16 + static_cast<uint32_t>(hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return invalid_ipv6();
            // The digits were read as hexadecimal, so step back and read them again as decimal.
            pointer -= length;
            // The IPv4 part takes two pieces and so can start at piece 6 at the latest.
            if (piece_index > 6) return invalid_ipv6();
            int numbers_seen = 0;
            while (at(pointer) != k_eof) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return invalid_ipv6();
                }
                if (!is_ascii_digit(at(pointer))) return invalid_ipv6();
                while (is_ascii_digit(at(pointer))) {
                    int number = static_cast<int>(at(pointer) - '0');
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return invalid_ipv6();
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return invalid_ipv6();
                    ++pointer;
                }
                // Two decimal numbers share one 16-bit piece: 192 then 168 gives 192 * 256 + 168 =
                // 0xC0A8.
                address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return invalid_ipv6();
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A single ':' at the end fails, as in "1:". "1::" passes because its second ':' is
            // still unread here.
            if (at(pointer) == k_eof) return invalid_ipv6();
        } else if (at(pointer) != k_eof) {
            return invalid_ipv6();
        }
        address[piece_index] = static_cast<uint16_t>(value);
        ++piece_index;
    }
    if (compress != -1) {
        // Pieces after "::" were stored directly behind it and now move to the end, last one
        // first, leaving zeros between. For "1::2", compress is 2 and piece_index is 3, so one
        // swap moves the 2 from index 2 to index 7.
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return invalid_ipv6();
    }
    return address;
}

// Returns at least one part, possibly empty, so callers may use back() without a check.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// The IPv4 number parser. Values saturate above 2^32, which every caller rejects.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    uint64_t radix = 10;
    // "0x" with no digits after it yields 0, and a lone "0" is too short for either prefix and
    // stays decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char ch : input) {
        int digit = hex_value(static_cast<unsigned char>(ch));
        if (digit < 0 || static_cast<uint64_t>(digit) >= radix) return std::nullopt;
        value = value * radix + static_cast<uint64_t>(digit);
        // The clamp keeps the next multiplication from overflowing, however many digits follow.
        if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;
    }
    return value;
}

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_on_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // Digits alone are enough, even if they are no valid number: "example.09" goes to parse_ipv4
    // and fails there instead of becoming a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

Result<uint32_t> parse_ipv4(std::string_view domain) {
    auto parts = split_on_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return invalid_ipv4();
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return invalid_ipv4();
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return invalid_ipv4();
    // The last number fills all bytes the earlier ones leave, so two numbers allow it up to 2^24 -
    // 1. "127.1" becomes (127 << 24) + 1, which is 127.0.0.1.
    if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return invalid_ipv4();
    uint64_t ipv4 = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(ipv4);
}

Result<Host> parse_opaque_host(std::string_view input) {
    std::u32string code_points = decode_utf8(input);
    for (char32_t c : code_points)
        if (is_forbidden_host_code_point(c)) return invalid_domain_character();
    Host host;
    host.kind = HostKind::Opaque;
    for (char32_t c : code_points) append_percent_encoded(host.name, c, PercentEncodeSet::C0Control);
    return host;
}

}  // namespace

Result<Host> parse_host(std::string_view input, HostParsing mode) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return invalid_ipv6();
        Host host;
        host.kind = HostKind::Ipv6;
        host.ipv6 = ZENAK_TRY(parse_ipv6(decode_utf8(input.substr(1, input.size() - 2))));
        return host;
    }
    if (mode == HostParsing::Opaque) {
        // Opaque mode accepts an empty host, while the other mode reports an error below.
        if (input.empty()) return Host{};
        return parse_opaque_host(input);
    }
    if (input.empty()) return Error("empty host");

    // Percent-decoded bytes that are not UTF-8 become U+FFFD, which domain-to-ASCII rejects.
    std::string domain = encode_utf8(decode_utf8(percent_decode(input)));
    std::string ascii_domain = ZENAK_TRY(domain_to_ascii(domain));
    for (unsigned char c : ascii_domain)
        if (is_forbidden_domain_code_point(c)) return invalid_domain_character();

    Host host;
    // There is no falling back to a domain from here: "1.2.3.4.5" is an error.
    if (ends_in_a_number(ascii_domain)) {
        host.kind = HostKind::Ipv4;
        host.ipv4 = ZENAK_TRY(parse_ipv4(ascii_domain));
        return host;
    }
    host.kind = HostKind::Domain;
    host.name = std::move(ascii_domain);
    return host;
}

}  // namespace zenak
