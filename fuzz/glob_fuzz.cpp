// Label globs. Input: a pattern, then optionally a line feed and a label.
//
// Properties: compiling and matching never crash; a label without glob syntax is a pattern
// that matches exactly itself; "*" around it also matches it with anything on either side;
// and one "?" per code point matches any well-formed label of that length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "support/glob.h"

namespace {

using zenak::Glob;

bool matches(std::string_view pattern, std::string_view text) {
    auto glob = Glob::compile(pattern);
    ZENAK_FUZZ_CHECK(glob.ok());
    return glob->matches(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = zenak::fuzz::as_text(data, size);
    const std::string_view pattern = zenak::fuzz::take_line(rest);
    const std::string_view label = rest;

    if (auto glob = Glob::compile(pattern); glob.ok()) {
        ZENAK_FUZZ_CHECK(glob->text() == pattern);
        (void)glob->matches(label);
    } else {
        ZENAK_FUZZ_CHECK(!glob.error().text().empty());
    }

    if (label.find_first_of("*?[") == std::string_view::npos) {
        ZENAK_FUZZ_CHECK(matches(label, label));
        ZENAK_FUZZ_CHECK(
            matches("*" + std::string(label) + "*", std::string(pattern) + "\n" + std::string(label) + "x"));
        if (!label.empty()) ZENAK_FUZZ_CHECK(!matches(label, std::string(label) + std::string(label)));
    }
    if (zenak::fuzz::is_utf8(label)) {
        const std::string any(zenak::fuzz::to_code_points(label).size(), '?');
        ZENAK_FUZZ_CHECK(matches(any, label));
        ZENAK_FUZZ_CHECK(!matches(any + "?", label));
    }
    return 0;
}
