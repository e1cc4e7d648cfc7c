// Domain to ASCII for URL hosts: UTS 46 ToASCII with the URL Standard's options
// (non-transitional, CheckBidi and CheckJoiners on; CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off).
//
// libidn2 does the mapping, normalisation and validation of each non-ASCII label with
// IDN2_NONTRANSITIONAL. Where it is stricter than UTS 46 or older than the current tables,
// this file works around the call:
//  - it always checks hyphens (start, end, "--" at 3-4): hyphens go in as a placeholder;
//  - it applies IDNA2008's DISALLOWED/CONTEXTO/UNASSIGNED rules on top of UTS 46: on such
//    an error the label is mapped again with IDN2_TRANSITIONAL, which skips them; the
//    transitional deviations ß and ς go in as placeholders, and a label holding a joiner
//    is not retried, since transitional processing drops joiners unchecked;
//  - it limits labels to 63 octets: a long label is mapped in pieces split before ASCII
//    letters and digits (where normalisation cannot join the pieces) and encoded here;
//  - a few code points are mapped or ignored by later UTS 46 tables than libidn2's:
//    they are mapped or dropped here first. Code points assigned after its Unicode
//    version remain unknown to it and fail.
// Labels that are ASCII are lower-cased and not validated, as the URL Standard does for
// ASCII domains.
#include "support/url.h"
#include "support/url_code_points.h"
#include "support/url_punycode.h"

#include <idn2.h>

#include <memory>
#include <vector>

namespace zenak {

namespace {

using namespace url_detail;

Error invalid_idn() { return Error("invalid international domain name"); }

// Valid letters that map to themselves, never take part in normalisation and have the
// same joining type and contextual rules as what they stand for.
constexpr char32_t k_hyphen_placeholder = 0xA000;       // YI SYLLABLE IT
constexpr char32_t k_sharp_s_placeholder = 0xA001;      // YI SYLLABLE IX
constexpr char32_t k_final_sigma_placeholder = 0xA002;  // YI SYLLABLE I

bool is_ascii(std::u32string_view text) {
    for (char32_t c : text)
        if (c >= 0x80) return false;
    return true;
}

bool contains(std::u32string_view text, char32_t c) { return text.find(c) != std::u32string_view::npos; }

bool is_label_separator(char32_t c) {
    // U+002E and the three code points UTS 46 maps to it.
    return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

bool is_hyphen_like(char32_t c) {
    // HYPHEN-MINUS and the two code points that map to it.
    return c == '-' || c == 0xFE63 || c == 0xFF0D;
}

// Code points the current UTS 46 tables ignore, which libidn2's tables disallow.
bool is_newly_ignored(char32_t c) {
    return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 ||  // Hangul fillers
           c == 0x17B4 || c == 0x17B5 ||                                // Khmer inherent vowels
           (c >= 0x1D173 && c <= 0x1D17A);                              // musical format controls
}

// Mappings of the current UTS 46 tables that libidn2's tables lack.
char32_t premap(char32_t c) {
    if ((c >= 0x10A0 && c <= 0x10C5) || c == 0x10C7 || c == 0x10CD) return c - 0x10A0 + 0x2D00;  // Georgian
    switch (c) {
    case 0x1E9E: return 0x00DF;    // LATIN CAPITAL LETTER SHARP S
    case 0x2132: return 0x214E;    // TURNED CAPITAL F
    case 0x2183: return 0x2184;    // ROMAN NUMERAL REVERSED ONE HUNDRED
    case 0x04C0: return 0x04CF;    // CYRILLIC LETTER PALOCHKA
    case 0x2F868: return 0x36FC;   // CJK compatibility ideographs whose
    case 0x2F874: return 0x5F53;   // decompositions were corrected
    case 0x2F91F: return 0x243AB;
    case 0x2F95F: return 0x7AEE;
    case 0x2F9BF: return 0x45D7;
    default: return c;
    }
}

std::u32string replace_all(std::u32string text, char32_t from, char32_t to) {
    for (char32_t& c : text)
        if (c == from) c = to;
    return text;
}

bool is_idna2008_only_error(int rc) {
    return rc == IDN2_DISALLOWED || rc == IDN2_CONTEXTO || rc == IDN2_CONTEXTO_NO_RULE || rc == IDN2_UNASSIGNED;
}

bool is_length_error(int rc) {
    return rc == IDN2_PUNYCODE_BIG_OUTPUT || rc == IDN2_TOO_BIG_LABEL || rc == IDN2_TOO_BIG_DOMAIN;
}

bool is_hyphen_error(int rc) { return rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND; }

// Runs libidn2 on one label (or piece of one) and gives back the mapped label as code
// points, or libidn2's error code.
struct Mapping {
    std::u32string label;
    int rc = IDN2_OK;
};

Mapping run_idn2(std::u32string_view piece, int flags) {
    std::string input = encode_utf8(piece);
    char* output = nullptr;
    int rc = idn2_to_ascii_8z(input.c_str(), &output, flags);
    if (rc != IDN2_OK) return {{}, rc};
    std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
    std::string_view ascii(output);
    if (ascii.size() >= 4 && ascii.substr(0, 4) == "xn--") {
        auto decoded = punycode_decode(ascii.substr(4));
        if (!decoded) return {{}, IDN2_PUNYCODE_BAD_INPUT};
        return {std::move(*decoded), IDN2_OK};
    }
    return {decode_utf8(ascii), IDN2_OK};
}

Mapping map_piece(const std::u32string& piece) {
    // Without the STD3 rules UTS 46 maps ASCII to its lower case and finds it all valid.
    if (is_ascii(piece)) {
        std::u32string lowered = piece;
        for (char32_t& c : lowered) c = ascii_lower(c);
        return {std::move(lowered), IDN2_OK};
    }
    Mapping mapping = run_idn2(piece, IDN2_NONTRANSITIONAL);
    if (mapping.rc == IDN2_OK) return mapping;

    if (is_hyphen_error(mapping.rc) && !contains(piece, k_hyphen_placeholder)) {
        std::u32string protected_piece = piece;
        for (char32_t& c : protected_piece)
            if (is_hyphen_like(c)) c = k_hyphen_placeholder;
        if (protected_piece != piece) {
            Mapping retried = map_piece(protected_piece);
            if (retried.rc == IDN2_OK) retried.label = replace_all(std::move(retried.label), k_hyphen_placeholder, '-');
            return retried;
        }
    }

    if (is_idna2008_only_error(mapping.rc) && !contains(piece, 0x200C) && !contains(piece, 0x200D) &&
        !contains(piece, k_sharp_s_placeholder) && !contains(piece, k_final_sigma_placeholder)) {
        std::u32string protected_piece = replace_all(replace_all(piece, 0x00DF, k_sharp_s_placeholder), 0x03C2,
                                                     k_final_sigma_placeholder);
        Mapping retried = run_idn2(protected_piece, IDN2_TRANSITIONAL);
        if (retried.rc == IDN2_OK) {
            retried.label = replace_all(replace_all(std::move(retried.label), k_sharp_s_placeholder, 0x00DF),
                                        k_final_sigma_placeholder, 0x03C2);
            return retried;
        }
        if (is_length_error(retried.rc)) mapping.rc = retried.rc;
    }

    if (is_length_error(mapping.rc)) {
        // Split before the middle ASCII letter or digit: nothing normalises across it.
        std::vector<size_t> split_points;
        for (size_t i = 1; i < piece.size(); ++i)
            if (is_ascii_alphanumeric(piece[i])) split_points.push_back(i);
        if (!split_points.empty()) {
            size_t middle = split_points[split_points.size() / 2];
            Mapping first = map_piece(piece.substr(0, middle));
            if (first.rc != IDN2_OK) return first;
            Mapping second = map_piece(piece.substr(middle));
            if (second.rc != IDN2_OK) return second;
            return {first.label + second.label, IDN2_OK};
        }
    }
    return mapping;
}

Result<std::string> label_to_ascii(std::u32string label) {
    if (is_ascii(label)) {
        for (char32_t& c : label) c = ascii_lower(c);
        return encode_utf8(label);
    }
    // NUL would end the text handed to libidn2 early; it is never valid in a domain.
    if (contains(label, 0)) return invalid_idn();
    std::erase_if(label, is_newly_ignored);
    for (char32_t& c : label) c = premap(c);
    Mapping mapping = map_piece(label);
    if (mapping.rc != IDN2_OK) return invalid_idn();
    std::u32string& mapped = mapping.label;
    if (is_ascii(mapped)) return encode_utf8(mapped);
    // An "xn--" label must be all ASCII Punycode; mapping cannot make one.
    if (mapped.size() >= 4 && mapped.substr(0, 4) == U"xn--") return invalid_idn();
    auto encoded = punycode_encode(mapped);
    if (!encoded) return invalid_idn();
    return "xn--" + *encoded;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    std::u32string code_points = decode_utf8(domain);
    std::string result;
    size_t start = 0;
    for (size_t i = 0; i <= code_points.size(); ++i) {
        if (i < code_points.size() && !is_label_separator(code_points[i])) continue;
        if (start != 0) result.push_back('.');
        result += ZENAK_TRY(label_to_ascii(code_points.substr(start, i - start)));
        start = i + 1;
    }
    if (result.empty()) return invalid_idn();
    return result;
}

}  // namespace zenak
