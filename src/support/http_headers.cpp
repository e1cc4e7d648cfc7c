/*
 * Validates, normalises and stores request headers. make_header checks both parts and lower-cases
 * the name, while insert and append store the Header they receive as it is, so the checks hold
 * only for headers built through make_header. Entries keep their order, and names are matched
 * without regard to ASCII case.
 */
#include "support/http_headers.h"

#include <algorithm>
#include <cstring>

namespace zenak {

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds 'A' (0x41) to 'a' (0x61), so one range covers both cases; bytes from
    // 0x80 up stay above 'z' and fail.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // strchr also finds the terminating NUL, so without the first test a zero byte would pass as a
    // token character.
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_token(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

bool is_field_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char ch) {
        // Where char is signed, a byte such as 0xE9 would be negative and fail the 0x20 test
        // without this cast.
        auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7f);
    });
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
           });
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

Result<Header> HeaderList::make_header(std::string_view name, std::string_view value) {
    if (!is_token(name)) return Error("invalid HTTP header name");
    if (!is_field_value(value)) return Error("failed to parse header value");
    return Header{lower_ascii(name), std::string(value)};
}

void HeaderList::insert(Header header) {
    auto first = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](const Header& h) { return ascii_iequals(h.name, header.name); });
    if (first == m_entries.end()) {
        m_entries.push_back(std::move(header));
        return;
    }
    *first = std::move(header);
    // The argument has been moved from by now, so later duplicates are matched against the stored
    // name.
    m_entries.erase(std::remove_if(std::next(first), m_entries.end(),
                                   [&](const Header& h) { return ascii_iequals(h.name, first->name); }),
                    m_entries.end());
}

void HeaderList::append(Header header) { m_entries.push_back(std::move(header)); }

bool HeaderList::contains(std::string_view name) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Header& h) { return ascii_iequals(h.name, name); });
}

}  // namespace zenak
