// The URL pattern matcher's internal steps: the tokenizer, the pattern-string parser into a
// part list, the generation of regular expressions and normalised pattern strings, component
// compilation and the component canonicalisers. Not part of the public API (urlpattern.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "support/urlpattern.h"
#include "support/utf8.h"

namespace zenak::urlpattern_detail {

// ---- Tokenizer

enum class TokenType {
    open,
    close,
    regexp,
    name,
    character,
    escaped_character,
    other_modifier,
    asterisk,
    end,
    invalid_character
};

struct Token {
    TokenType type = TokenType::end;
    // Code-point offset of the token in the tokenized text.
    std::size_t index = 0;
    std::u32string value;
};

enum class TokenizePolicy { strict, lenient };

// Strict tokenizing fails on the first invalid construct; lenient turns it into an
// invalid-character token.
Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

bool is_valid_name_code_point(char32_t c, bool first);

// ---- Part lists

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
    PartType type = PartType::fixed_text;
    std::u32string value;
    PartModifier modifier = PartModifier::none;
    std::u32string name;
    std::u32string prefix;
    std::u32string suffix;
};

struct PatternOptions {
    // At most one code point each; empty when the component has none.
    std::u32string delimiter;
    std::u32string prefix;
    bool ignore_case = false;
};

PatternOptions default_options();
PatternOptions hostname_options();
PatternOptions pathname_options();

// Canonicalises a piece of fixed text of a component (UTF-8 in and out).
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::u32string_view input, const PatternOptions& options,
                                               const EncodingCallback& encode);

struct GeneratedRegexp {
    std::u32string source;
    // Per named part, in order: its name and the offset of its capturing "(" in `source`.
    std::vector<std::pair<std::u32string, std::size_t>> groups;
};

GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const PatternOptions& options);
std::u32string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);
std::u32string escape_pattern_string(std::u32string_view input);
std::u32string escape_regexp_string(std::u32string_view input);

Result<UrlPatternComponent> compile_component(std::string_view input, const EncodingCallback& encode,
                                              const PatternOptions& options);

// Whether the component's expression matches one of the special schemes.
bool matches_special_scheme(const UrlPatternComponent& protocol);

// ---- Canonicalisers. Each returns the canonical text of one component value, or fails
// where the URL parser fails. Empty input is returned as it is.

Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value,
                                          std::optional<std::string_view> protocol = std::nullopt);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol = std::nullopt);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

}  // namespace zenak::urlpattern_detail
