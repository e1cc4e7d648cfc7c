// The origin a remote grant accepts: a URL pattern in constructor-string form, widened so
// that it names an origin rather than one page.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/result.h"

namespace zenak {

class UrlPattern;
struct Url;

class OriginPattern {
public:
    // Parses `text` as a constructor string, then widens it: an absent or empty search or
    // hash becomes "*", an absent or empty pathname or the pathname "/" becomes "*". A
    // hostname given without a port keeps the port fixed to "" (only the scheme's default
    // port matches). Fails when the text is not a valid URL pattern.
    static Result<OriginPattern> parse(std::string_view text);

    // Whether the URL (text) is accepted; a URL that cannot be parsed is not.
    bool accepts(std::string_view url) const;
    // The same for a URL already parsed.
    bool accepts(const Url& url) const;

    const std::string& text() const { return m_text; }
    const UrlPattern& pattern() const { return *m_pattern; }

private:
    OriginPattern(std::string text, std::shared_ptr<const UrlPattern> pattern)
        : m_text(std::move(text)), m_pattern(std::move(pattern)) {}

    std::string m_text;
    // Immutable once compiled, so copies of the pattern share it.
    std::shared_ptr<const UrlPattern> m_pattern;
};

}  // namespace zenak
