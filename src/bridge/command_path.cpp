#include "bridge/command_path.h"

#include "support/url.h"
#include "support/utf8.h"

namespace zenak {

std::string command_from_url(std::string_view url) {
    std::string_view rest = url;
    if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        // Only a scheme before the colon: letters, digits, "+", "-", ".".
        bool is_scheme = colon > 0;
        for (char c : rest.substr(0, colon)) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '-' || c == '.';
            is_scheme = is_scheme && ok;
        }
        // For "/a:b" the slash before the colon rules out a scheme, and nothing is removed.
        if (is_scheme) rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t end = rest.find_first_of("/?#");
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // Cut before decoding, so an encoded "%3F" stays part of the name instead of starting a query.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string_view path = rest.empty() ? std::string_view("/") : rest;
    return utf8_lossy(percent_decode(path.substr(1)));
}

}  // namespace zenak
