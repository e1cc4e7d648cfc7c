/*
 * Fills the placeholders of an endpoint URL by repeated substring replacement, and separately
 * escapes a version string so that it can be one of the values.
 */
#include "updater/endpoint_template.h"

#include <utility>

namespace zenak {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        // Continuing after the inserted text keeps a value that contains its own placeholder from
        // being expanded forever.
        position += to.size();
    }
}

}  // namespace

std::string percent_encode_version(std::string_view version) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : version) {
        // Where char is signed, a byte from 0x80 up would be negative and index k_hex out of
        // bounds. As an example, "1.0+5" becomes "1.0%2B5".
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == '+' || c >= 0x80) {
            out += '%';
            out += k_hex[c >> 4];
            out += k_hex[c & 0xf];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string expand_endpoint_template(std::string_view url, const TemplateValues& values) {
    std::string text(url);
    const std::pair<std::string_view, const std::string*> variables[] = {
        {"current_version", &values.current_version},
        {"target", &values.target},
        {"arch", &values.arch},
        {"bundle_type", &values.bundle_type},
    };
    for (const auto& [name, value] : variables) { replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", *value); }
    for (const auto& [name, value] : variables) { replace_all(text, "{{" + std::string(name) + "}}", *value); }
    return text;
}

}  // namespace zenak
