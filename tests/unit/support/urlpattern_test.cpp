#include "support/urlpattern.h"

#include <gtest/gtest.h>

#include "support/url.h"
#include "support/urlpattern_detail.h"

namespace zenak {
namespace {

UrlPatternInit pathname(std::string value) {
    UrlPatternInit init;
    init.pathname = std::move(value);
    return init;
}

TEST(UrlPattern, GroupsReadTheirOwnCaptureWhenARegexpHoldsNamedGroups) {
    // The first part's expression holds a capturing group of its own; ":bar" must still
    // read the capture of its own part, not the one next in line.
    auto pattern = UrlPattern::create(pathname("/(a(?<x>b))/:bar"));
    ASSERT_TRUE(pattern.ok()) << pattern.error().text();
    auto result = pattern->exec(pathname("/ab/value"));
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result->has_value());
    const auto& groups = (*result)->pathname.groups;
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], (std::pair<std::string, std::optional<std::string>>{"0", "ab"}));
    EXPECT_EQ(groups[1], (std::pair<std::string, std::optional<std::string>>{"bar", "value"}));
}

TEST(UrlPattern, MatchesAParsedUrlRecord) {
    auto pattern = UrlPattern::create(std::string("https://:sub.example.com/items/:id"));
    ASSERT_TRUE(pattern.ok()) << pattern.error().text();
    EXPECT_FALSE(pattern->has_regexp_groups());
    auto url = parse_url("https://api.example.com/items/42?x#y");
    ASSERT_TRUE(url.ok());
    auto result = pattern->exec(*url);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->inputs.empty());
    EXPECT_EQ(result->hostname.groups.front().second, "api");
    EXPECT_EQ(result->pathname.groups.front().second, "42");
    EXPECT_EQ(result->search.input, "x");
    EXPECT_FALSE(pattern->test(*parse_url("http://api.example.com/items/42")));
}

TEST(UrlPattern, MatchingAParsedUrlAloneAgreesWithExec) {
    const struct {
        const char* pattern;
        const char* url;
        bool matches;
    } cases[] = {
        {"https://localhost:47846/*", "https://localhost:47846/", true},
        {"https://localhost:47846/*", "https://localhost:47847/", false},
        {"https://localhost:47846/*", "http://localhost:47846/", false},
        {"https://*.example.com/*", "https://a.example.com/x?y#z", true},
        {"https://example.com/app/*", "https://example.com/other", false},
        {"https://user:*@example.com/*", "https://user:secret@example.com/", true},
        {"https://user:*@example.com/*", "https://other:secret@example.com/", false},
        {"https://example.com/:id(\\d+)", "https://example.com/42", true},
        {"https://example.com/:id(\\d+)", "https://example.com/x", false},
    };
    for (const auto& c : cases) {
        auto pattern = UrlPattern::create(std::string(c.pattern));
        ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().text();
        auto url = parse_url(c.url);
        ASSERT_TRUE(url.ok()) << c.url;
        EXPECT_EQ(pattern->test(*url), c.matches) << c.pattern << " " << c.url;
        EXPECT_EQ(pattern->exec(*url).has_value(), c.matches) << c.pattern << " " << c.url;
    }
}

TEST(UrlPattern, AFullWildcardMatchesAsItsExpressionDoes) {
    // Text with a line terminator is left to the expression, whose "." decides it.
    const urlpattern_detail::EncodingCallback as_is = [](std::string_view text) -> Result<std::string> {
        return std::string(text);
    };
    auto wildcard = urlpattern_detail::compile_component("*", as_is, urlpattern_detail::default_options());
    ASSERT_TRUE(wildcard.ok()) << wildcard.error().text();
    for (const char* input : {"", "/a/b", "x?y", "\xC3\xA9", "a\nb", "\r", "a\xE2\x80\xA8",
                              "\xE2\x80\xA9"
                              "b"}) {
        EXPECT_EQ(wildcard->matches(input), wildcard->exec(input).has_value()) << input;
    }
    EXPECT_TRUE(wildcard->matches("/a/b"));
    EXPECT_FALSE(wildcard->matches("a\nb"));
    EXPECT_FALSE(wildcard->matches("\r"));
}

TEST(UrlPattern, LongUrlsMatchWithoutExhaustingTheStack) {
    auto pattern = UrlPattern::create(std::string("https://example.com/*"));
    ASSERT_TRUE(pattern.ok());
    EXPECT_TRUE(pattern->has_regexp_groups() == false);
    std::string url = "https://example.com/" + std::string(300000, 'a') + "?" + std::string(100000, 'q');
    auto matched = pattern->test(url);
    ASSERT_TRUE(matched.ok());
    EXPECT_TRUE(*matched);
}

TEST(UrlPattern, ReportsRegexpGroups) {
    auto pattern = UrlPattern::create(pathname("/:id(\\d+)"));
    ASSERT_TRUE(pattern.ok());
    EXPECT_TRUE(pattern->has_regexp_groups());
}

}  // namespace
}  // namespace zenak
