#include "bridge/headers.h"

namespace zenak {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

void HeaderMap::append(std::string name, std::string value) { m_entries.emplace_back(std::move(name), std::move(value)); }

const std::string* HeaderMap::find(std::string_view name) const {
    for (const auto& [entry_name, value] : m_entries) {
        if (ascii_iequals(entry_name, name)) return &value;
    }
    return nullptr;
}

bool is_header_string(std::string_view value) {
    for (unsigned char c : value) {
        if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return false;
    }
    return true;
}

bool is_valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

bool is_valid_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

}  // namespace zenak
