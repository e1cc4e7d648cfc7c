// An ordered list of HTTP request headers and the checks a header must pass before it is
// sent. Names are kept in lower case (they compare case-insensitively); values are kept as
// given.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace zenak {

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};

class HeaderList {
public:
    // Validates both parts: the name must be a token of RFC 9110 ("invalid HTTP header name"),
    // the value free of control characters other than tab ("failed to parse header value").
    static Result<Header> make_header(std::string_view name, std::string_view value);

    // Replaces every header of that name; the first one keeps its position.
    void insert(Header header);
    // Adds another value for the name, keeping the earlier ones.
    void append(Header header);

    bool contains(std::string_view name) const;
    const std::vector<Header>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }
    bool operator==(const HeaderList&) const = default;

private:
    std::vector<Header> m_entries;
};

std::string lower_ascii(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// A token character of RFC 9110 (tchar).
bool is_token_char(unsigned char c);
// A token: one or more token characters (a header name, a media type's type or subtype).
bool is_token(std::string_view text);
// A field value: no control character other than a tab, and no DEL; bytes above 0x7F are
// allowed.
bool is_field_value(std::string_view value);

}  // namespace zenak
