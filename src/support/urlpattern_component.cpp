#include <algorithm>

#include "support/urlpattern_detail.h"

namespace zenak {

std::optional<UrlPatternComponentResult> UrlPatternComponent::exec(std::string_view input) const {
    std::u32string text = decode_utf8(input);
    auto match = regexp.exec(text);
    if (!match) return std::nullopt;
    UrlPatternComponentResult result;
    result.input = std::string(input);
    for (const auto& [name, capture] : groups) {
        const auto& span = (*match)[capture];
        std::optional<std::string> value;
        if (span) value = encode_utf8(std::u32string_view(text).substr(span->start, span->end - span->start));
        result.groups.emplace_back(name, std::move(value));
    }
    return result;
}

namespace {

bool has_line_terminator(std::string_view text) {
    // U+2028 and U+2029 in UTF-8.
    return text.find_first_of("\n\r") != std::string_view::npos ||
           text.find("\xE2\x80\xA8") != std::string_view::npos || text.find("\xE2\x80\xA9") != std::string_view::npos;
}

}  // namespace

bool UrlPatternComponent::matches(std::string_view input) const {
    // A lone full wildcard compiles to "^(.*)$", which matches any text without a line
    // terminator ("." matches none): most components of an origin pattern, answered without
    // decoding the text and running the expression.
    if (pattern_string == "*" && !has_line_terminator(input)) return true;
    return regexp.exec(decode_utf8(input)).has_value();
}

namespace urlpattern_detail {

Result<UrlPatternComponent> compile_component(std::string_view input, const EncodingCallback& encode,
                                              const PatternOptions& options) {
    std::vector<Part> parts = ZENAK_TRY(parse_pattern_string(decode_utf8(input), options, encode));
    GeneratedRegexp generated = generate_regexp(parts, options);
    auto regexp =
        Regexp::compile(generated.source, options.ignore_case ? RegexpCase::insensitive : RegexpCase::sensitive);
    if (!regexp.ok()) return Error("invalid URL pattern: " + regexp.error().text());

    UrlPatternComponent component{
        encode_utf8(generate_pattern_string(parts, options)), std::move(regexp).value(), {}, false};
    component.has_regexp_groups =
        std::any_of(parts.begin(), parts.end(), [](const Part& part) { return part.type == PartType::regexp; });
    // A part's own regular expression may hold capturing groups of its own (named ones), so
    // each name is tied to the capture that opens where its part's group was written rather
    // than to its position in the name list.
    const std::vector<std::size_t>& offsets = component.regexp.group_offsets();
    for (const auto& [name, offset] : generated.groups) {
        auto found = std::find(offsets.begin(), offsets.end(), offset);
        if (found == offsets.end()) return Error("invalid URL pattern: group without a capture");
        component.groups.emplace_back(encode_utf8(name), static_cast<std::size_t>(found - offsets.begin()) + 1);
    }
    return component;
}

bool matches_special_scheme(const UrlPatternComponent& protocol) {
    for (std::u32string_view scheme : {U"ftp", U"file", U"http", U"https", U"ws", U"wss"}) {
        if (protocol.regexp.exec(scheme)) return true;
    }
    return false;
}

}  // namespace urlpattern_detail
}  // namespace zenak
