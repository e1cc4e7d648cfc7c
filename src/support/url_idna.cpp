// Domain to ASCII for URL hosts: UTS 46 ToASCII with the URL Standard's options
// (non-transitional, CheckBidi and CheckJoiners on; CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off). ICU maps and validates (it checks hyphens and lengths always and
// reports them as errors of their own, which are ignored here); the Punycode encoding is ours,
// since ICU's stops at labels of 1,000 code points. A few mappings of UTS 46 tables newer than
// ICU 72's (Debian 12) are applied first; code points assigned after its Unicode 15.0 fail.
#include "support/url.h"
#include "support/url_code_points.h"
#include "support/url_punycode.h"

#include <unicode/uidna.h>

#include <string>

namespace zenak {

namespace {

using url_detail::decode_utf8;
using url_detail::encode_utf8;

Error invalid_idn() { return Error("invalid international domain name"); }

// The errors of the checks the URL Standard turns off.
constexpr std::uint32_t k_ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                           UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                           UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Opened once: the object is immutable and may be used from several threads at once.
const UIDNA* uts46() {
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    return idna;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Code points that current UTS 46 tables ignore, and ICU 72's (Unicode 15.0) disallow.
bool is_newly_ignored(char32_t c) {
    return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 ||  // Hangul fillers
           c == 0x17B4 || c == 0x17B5 ||                                // Khmer inherent vowels
           (c >= 0x1D173 && c <= 0x1D17A);                              // musical format controls
}

// Mappings of current UTS 46 tables that ICU 72's lack.
char32_t premap(char32_t c) {
    if ((c >= 0x10A0 && c <= 0x10C5) || c == 0x10C7 || c == 0x10CD) return c - 0x10A0 + 0x2D00;  // Georgian
    switch (c) {
        case 0x1E9E: return 0x00DF;   // LATIN CAPITAL LETTER SHARP S
        case 0x2132: return 0x214E;   // TURNED CAPITAL F
        case 0x2183: return 0x2184;   // ROMAN NUMERAL REVERSED ONE HUNDRED
        case 0x04C0: return 0x04CF;   // CYRILLIC LETTER PALOCHKA
        case 0x2F868: return 0x36FC;  // CJK compatibility ideographs whose
        case 0x2F874: return 0x5F53;  // decompositions were corrected
        case 0x2F91F: return 0x243AB;
        case 0x2F95F: return 0x7AEE;
        case 0x2F9BF: return 0x45D7;
        default: return c;
    }
}

// ASCII domains are only lower-cased, as the URL Standard does.
bool is_ascii(std::string_view domain) {
    for (char c : domain)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    if (is_ascii(domain)) {
        std::string lowered(domain);
        for (char& c : lowered) c = ascii_lower(c);
        if (lowered.empty()) return invalid_idn();
        return lowered;
    }
    std::u32string code_points = decode_utf8(domain);
    std::erase_if(code_points, is_newly_ignored);
    for (char32_t& c : code_points) c = premap(c);
    const std::string input = encode_utf8(code_points);

    const UIDNA* idna = uts46();
    if (idna == nullptr) return Error("international domain names are not available: ICU failed to open UTS 46");
    std::string mapped(input.size() * 3 + 64, '\0');
    for (int attempt = 0;; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length = uidna_nameToUnicodeUTF8(idna, input.data(), static_cast<int32_t>(input.size()), mapped.data(),
                                                 static_cast<int32_t>(mapped.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            mapped.resize(static_cast<size_t>(length));
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~k_ignored_errors) != 0) return invalid_idn();
        mapped.resize(static_cast<size_t>(length));
        break;
    }

    // ToASCII is this mapping and validation, then Punycode for each label that is not ASCII.
    std::string result;
    size_t start = 0;
    for (size_t i = 0; i <= mapped.size(); ++i) {
        if (i < mapped.size() && mapped[i] != '.') continue;
        std::string_view label = std::string_view(mapped).substr(start, i - start);
        if (start != 0) result.push_back('.');
        if (is_ascii(label)) {
            result += label;
        } else {
            auto encoded = url_detail::punycode_encode(decode_utf8(label));
            if (!encoded) return invalid_idn();
            result += "xn--" + *encoded;
        }
        start = i + 1;
    }
    if (result.empty()) return invalid_idn();
    return result;
}

}  // namespace zenak
