// Domain to ASCII for URL hosts (UTS 46 ToASCII with the URL Standard's options).
#include "support/url.h"
#include "support/url_code_points.h"

#include <idn2.h>

#include <memory>

namespace zenak {

namespace {

Error invalid_idn() { return Error("invalid international domain name"); }

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool has_label_starting_with_xn(std::string_view domain) {
    size_t start = 0;
    while (start <= domain.size()) {
        size_t dot = domain.find('.', start);
        std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' && label[3] == '-')
            return true;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return false;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return out;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    if (is_ascii(domain) && !has_label_starting_with_xn(domain)) {
        std::string lowered = ascii_lowercase(domain);
        if (lowered.empty()) return invalid_idn();
        return lowered;
    }
    std::string input(domain);
    char* output = nullptr;
    int rc = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK) return invalid_idn();
    std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
    std::string result(output);
    if (result.empty()) return invalid_idn();
    return result;
}

}  // namespace zenak
