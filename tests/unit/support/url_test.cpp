// The URL parser beyond the web-platform-tests data: error texts, the percent-encoding
// helpers, the state-override entry as the URL Pattern canonicalizers use it, and hostile
// input.
#include "support/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zenak {
namespace {

TEST(UrlParse, FailuresCarryShortTexts) {
    // Both results must outlive the table below, which stores pointers to the Url values inside
    // them.
    auto base = parse_url("https://example.com/dir/file");
    auto opaque_base = parse_url("mailto:someone@example.com");
    ASSERT_TRUE(base.ok());
    ASSERT_TRUE(opaque_base.ok());
    struct Case {
        std::string input;
        // Null means that the input is parsed without a base.
        const Url* base;
        std::string error;
    };
    // The limits are tight: port 65536 is one above the largest, and 256 is one above the largest
    // IPv4 part. A host made only of digits is read as an IPv4 number, so the long run of nines
    // fails as an address and not as a domain. Percent escapes in the host of an http URL are
    // decoded before the check, so %25 turns into a forbidden '%' and %F0%9F into a cut-off UTF-8
    // sequence.
    const std::vector<Case> cases = {
        {"", nullptr, "relative URL without a base"},
        {"/path", nullptr, "relative URL without a base"},
        {"path", &*opaque_base, "relative URL with a cannot-be-a-base base"},
        {"http://", nullptr, "empty host"},
        {"http://user@/", nullptr, "empty host"},
        {"http://example.com:65536/", nullptr, "invalid port number"},
        {"http://example.com:12a/", nullptr, "invalid port number"},
        {"http://999999999999999999999/", nullptr, "invalid IPv4 address"},
        {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
        {"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
        {"http://[::1/", nullptr, "invalid IPv6 address"},
        {"http://exa mple.com/", nullptr, "invalid domain character"},
        {"http://exa%25mple.com/", nullptr, "invalid domain character"},
        {"foo://exa<mple/", nullptr, "invalid domain character"},
        {"http://a\xE2\x98\x83-\xE2\x80\x8D/", nullptr, "invalid international domain name"},
        {"http://%F0%9F/", nullptr, "invalid international domain name"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input, c.base);
        ASSERT_FALSE(url.ok()) << c.input << " parsed as " << url->href();
        EXPECT_EQ(url.error().text(), c.error) << c.input;
    }
    // The same relative reference resolves against a hierarchical base.
    auto resolved = parse_url("path", &*base);
    ASSERT_TRUE(resolved.ok());
    // The reference replaces the last segment, "file", and keeps the directory before it.
    EXPECT_EQ(resolved->href(), "https://example.com/dir/path");
}

// The literal is split after \xFF because the following 'b' would otherwise be read as another hex
// digit of the escape.
TEST(UrlParse, InvalidUtf8ReadsAsReplacementCharacter) {
    auto url = parse_url(
        "http://example.com/a\xFF"
        "b?\xC3(#\xE2\x82");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->get_pathname(), "/a%EF%BF%BDb");
    // \xC3 announces a second byte, but '(' is not one. The lead byte alone is replaced and '('
    // survives.
    EXPECT_EQ(url->get_search(), "?%EF%BF%BD(");
    // The two bytes of an unfinished three-byte sequence become one replacement character, not
    // two.
    EXPECT_EQ(url->get_hash(), "#%EF%BF%BD");
}

// Inputs with runs of up to 100000 characters or segments, where a counter could overflow or the
// work could grow out of proportion. The results are checked as well as the fact that parsing
// ends.
TEST(UrlParse, HostileInputStaysBoundedAndCorrect) {
    std::string dots;
    for (int i = 0; i < 100000; ++i) dots += "../";
    auto url = parse_url("http://h/" + dots + "x");
    ASSERT_TRUE(url.ok());
    // A ".." at the root has nothing to remove and is dropped, so the path never climbs above "/".
    EXPECT_EQ(url->href(), "http://h/x");

    auto port = parse_url("http://h:" + std::string(100000, '0') + "80/");
    ASSERT_TRUE(port.ok());
    EXPECT_EQ(port->get_port(), "");  // the default port, however many leading zeros
    // The value is far beyond 65535 and must fail rather than wrap round to a port in range.
    EXPECT_FALSE(parse_url("http://h:" + std::string(100000, '9') + "/").ok());

    auto ipv4 = parse_url("http://0x" + std::string(100000, '0') + "1/");
    ASSERT_TRUE(ipv4.ok());
    // The 0x prefix makes the number hexadecimal. Its value is 1 after the zeros, which fills the
    // last of the four parts.
    EXPECT_EQ(ipv4->get_host(), "0.0.0.1");

    // Labels of 5000 characters are far above the 63 that DNS allows, yet the parser accepts them.
    std::string long_label(5000, 'a');
    auto long_host = parse_url("http://" + long_label + "\xC3\xA4." + long_label + "/");
    ASSERT_TRUE(long_host.ok()) << long_host.error().text();
    // The first label contains a non-ASCII letter, so it is stored in its Punycode form.
    EXPECT_EQ(long_host->get_hostname().substr(0, 4), "xn--");
    EXPECT_FALSE(parse_url("http://[" + std::string(100000, ':') + "]/").ok());
}

TEST(UrlParse, HostsKeepTheirKind) {
    struct Case {
        std::string input;
        HostKind kind;
        std::string serialized;
    };
    // Special schemes normalise their host, while foo keeps Host%41 as written, neither
    // lower-cased nor decoded. The IPv6 row compresses its five leading zero groups to "::" and
    // keeps the last two groups in hexadecimal. For file, localhost is turned into the empty host.
    const std::vector<Case> cases = {
        {"http://EXAMPLE.com/", HostKind::Domain, "example.com"},
        {"http://192.168.0.1/", HostKind::Ipv4, "192.168.0.1"},
        {"http://[0:0:0:0:0:ffff:c0a8:1]/", HostKind::Ipv6, "[::ffff:c0a8:1]"},
        {"foo://Host%41/", HostKind::Opaque, "Host%41"},
        {"file:///etc", HostKind::Empty, ""},
        {"file://localhost/etc", HostKind::Empty, ""},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_TRUE(url.ok()) << c.input;
        ASSERT_TRUE(url->host.has_value()) << c.input;
        EXPECT_EQ(url->host->kind, c.kind) << c.input;
        EXPECT_EQ(url->host->serialize(), c.serialized) << c.input;
    }
    auto without_host = parse_url("mailto:x@example.com");
    ASSERT_TRUE(without_host.ok());
    EXPECT_FALSE(without_host->host.has_value());
    EXPECT_TRUE(without_host->has_opaque_path());
}

// The URL Pattern canonicalizers start from a blank URL (given a scheme where the
// component depends on it) and read one component back.
TEST(UrlStateOverride, CanonicalizesOneComponentOfABlankUrl) {
    struct Case {
        std::string scheme;  // set on the blank URL first, when not empty
        UrlParserState state;
        std::string input;
        std::string expected;  // the component read back, or the error text
        bool fails = false;
    };
    auto read_back = [](const Url& url, UrlParserState state) -> std::string {
        switch (state) {
            case UrlParserState::SchemeStart: return url.scheme;
            case UrlParserState::Hostname: return url.get_hostname();
            case UrlParserState::Port: return url.get_port();
            case UrlParserState::PathStart:
            case UrlParserState::OpaquePath: return url.get_pathname();
            case UrlParserState::Query: return url.query.value_or("<none>");
            case UrlParserState::Fragment: return url.fragment.value_or("<none>");
            default: return "<unexpected state>";
        }
    };
    // An empty scheme makes the URL non-special, which changes the rules for the same input:
    // "it's" has its apostrophe encoded under https only. In the first path row "." is dropped and
    // ".." removes b, which leaves /a/c%20d. Under https a backslash separates segments like a
    // slash. The query row encodes '#' as %23, because with a state override it does not start a
    // fragment.
    const std::vector<Case> cases = {
        {"http", UrlParserState::SchemeStart, "HTTPS:", "https"},
        {"", UrlParserState::SchemeStart, "Foo+Bar.1-x:", "foo+bar.1-x"},
        {"", UrlParserState::SchemeStart, "https:", ""},  // a non-special URL cannot become special
        {"", UrlParserState::SchemeStart, "1http:", "invalid scheme", true},
        {"", UrlParserState::SchemeStart, "ht tp:", "invalid scheme", true},
        {"https", UrlParserState::Hostname, "EXAMPLE.com", "example.com"},
        {"", UrlParserState::Hostname, "EXAMPLE.com", "EXAMPLE.com"},  // opaque without a special scheme
        {"", UrlParserState::Hostname, "ex%41mple", "ex%41mple"},
        {"https", UrlParserState::Hostname, "ex%41mple", "example"},
        {"https", UrlParserState::Hostname, "host:8080", "invalid host: a port is not allowed here", true},
        {"https", UrlParserState::Hostname, "a b", "invalid domain character", true},
        {"https", UrlParserState::Hostname, "[::1]", "[::1]"},
        {"", UrlParserState::Port, "8080", "8080"},
        {"https", UrlParserState::Port, "443", ""},  // the default port is dropped
        {"", UrlParserState::Port, "65536", "invalid port number", true},
        {"", UrlParserState::Port, "80x", "80"},  // digits up to the first other code point
        {"", UrlParserState::Port, "x", "invalid port number", true},
        {"", UrlParserState::PathStart, "/a/./b/../c d", "/a/c%20d"},
        {"https", UrlParserState::PathStart, "a\\b", "/a/b"},
        {"", UrlParserState::OpaquePath, "text/plain,a b\x01", "text/plain,a b%01"},
        {"", UrlParserState::Query, "a=b c&d#e", "a=b%20c&d%23e"},
        {"https", UrlParserState::Query, "it's", "it%27s"},
        {"", UrlParserState::Query, "it's", "it's"},
        {"", UrlParserState::Fragment, "a b#<c>", "a%20b#%3Cc%3E"},
    };
    for (const auto& c : cases) {
        // A fresh URL per row, since the parser writes into it and leftovers would reach the next
        // row.
        Url url;
        url.scheme = c.scheme;
        // These optional components are set to an empty string before the parser starts in their
        // state, so that it has a value to add to.
        if (c.state == UrlParserState::OpaquePath) url.opaque_path = std::string();
        if (c.state == UrlParserState::Query) url.query = std::string();
        if (c.state == UrlParserState::Fragment) url.fragment = std::string();
        // The parsed component ends up in url itself; the result is used only for success or the
        // error text.
        auto result = parse_url_with_state_override(c.input, url, c.state);
        if (c.fails) {
            ASSERT_FALSE(result.ok()) << c.input << " gave " << read_back(url, c.state);
            EXPECT_EQ(result.error().text(), c.expected) << c.input;
        } else {
            ASSERT_TRUE(result.ok()) << c.input << ": " << result.error().text();
            EXPECT_EQ(read_back(url, c.state), c.expected) << c.input;
        }
    }
}

TEST(UrlStateOverride, RefusedSchemeChangesLeaveTheUrlAlone) {
    struct Case {
        std::string href;
        std::string new_scheme;
        std::string expected_href;
    };
    // The last row is the one change that goes through. Port 443 is not the default for http and
    // is kept at first, then dropped when the scheme becomes https.
    const std::vector<Case> cases = {
        {"http://example.com/", "foo:", "http://example.com/"},         // special to non-special
        {"foo://example.com/", "http:", "foo://example.com/"},          // non-special to special
        {"http://u@example.com/", "file:", "http://u@example.com/"},    // credentials cannot go to file
        {"file:///x", "https:", "file:///x"},                           // the empty host cannot go to https
        {"http://example.com:443/", "https:", "https://example.com/"},  // 443 becomes the default
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.href);
        ASSERT_TRUE(url.ok()) << c.href;
        // A refused change is not an error: the call reports success, and only the unchanged href
        // shows that nothing happened.
        EXPECT_TRUE(parse_url_with_state_override(c.new_scheme, *url, UrlParserState::SchemeStart).ok());
        EXPECT_EQ(url->href(), c.expected_href) << c.href << " with " << c.new_scheme;
    }
}

TEST(PercentEncoding, EachSetAddsItsOwnCodePoints) {
    // For each set, code points just inside it and just outside it.
    struct Case {
        PercentEncodeSet set;
        std::u32string inside;
        std::u32string outside;
    };
    // The rows show where the sets part. '#' is left alone in a fragment but encoded in a query,
    // and the apostrophe is added only for the query of a special scheme. The outside strings
    // matter as much as the inside ones, because encoding too much would change URLs that are
    // already valid.
    const std::vector<Case> cases = {
        {PercentEncodeSet::C0Control, U"\x00\x1F\x7F\xE9", U" \"#<>`'?{}/:@$%&+,!~()"},
        {PercentEncodeSet::Fragment, U" \"<>`\x7F", U"#'?{}^/:@$%&+,!~()"},
        {PercentEncodeSet::Query, U" \"#<>", U"`'?{}^/:@$%&+,!~()"},
        {PercentEncodeSet::SpecialQuery, U" \"#<>'", U"`?{}^/:@$%&+,!~()"},
        {PercentEncodeSet::Path, U" \"#<>?^`{}", U"'/:@$%&+,!~()|"},
        {PercentEncodeSet::Userinfo, U"?`{}/:;=@[\\]^|", U"'$%&+,!~()"},
        {PercentEncodeSet::Component, U"/:@$%&+,", U"'!~()*-._"},
        {PercentEncodeSet::ApplicationXWwwFormUrlencoded, U"$%&+,!'()~", U"*-._aZ09"},
    };
    for (const auto& c : cases) {
        for (char32_t in : c.inside) EXPECT_TRUE(in_percent_encode_set(in, c.set)) << int(c.set) << " " << int(in);
        for (char32_t out : c.outside) EXPECT_FALSE(in_percent_encode_set(out, c.set)) << int(c.set) << " " << int(out);
    }
}

TEST(PercentEncoding, EncodesUtf8AndDecodesBytes) {
    // Encoding works on UTF-8 bytes, so the accented letter gives two escapes. A literal '+' has
    // to become %2B because form decoding reads '+' as a space.
    EXPECT_EQ(utf8_percent_encode("a b\xC3\xA9+", PercentEncodeSet::ApplicationXWwwFormUrlencoded), "a%20b%C3%A9%2B");
    EXPECT_EQ(utf8_percent_encode("a b", PercentEncodeSet::ApplicationXWwwFormUrlencoded, SpaceEncoding::Plus), "a+b");
    // An invalid byte is first replaced by U+FFFD, whose three UTF-8 bytes are then encoded. The
    // raw byte never appears as %FF.
    EXPECT_EQ(utf8_percent_encode("\xFF", PercentEncodeSet::C0Control), "%EF%BF%BD");

    struct Case {
        std::string input;
        std::string decoded;
    };
    // A '%' without two hex digits after it is kept, and reading goes on with the very next
    // character, so in "%%41" the second '%' still decodes and gives "%A". The row with %00 states
    // its length of 2, since a plain literal would end at the zero byte.
    const std::vector<Case> cases = {
        {"%41%62c", "Abc"}, {"%e2%98%83", "\xE2\x98\x83"},   {"%", "%"},      {"%4", "%4"}, {"%4g%", "%4g%"},
        {"%%41", "%A"},     {"%00x", std::string("\0x", 2)}, {"%FF", "\xFF"},  // bytes, not necessarily UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.decoded) << c.input;
}

TEST(UrlOrigin, TupleOriginsAndOpaqueOnes) {
    struct Case {
        std::string input;
        std::string origin;
    };
    const std::vector<Case> cases = {
        {"https://Example.com:443/a?b#c", "https://example.com"},
        {"https://localhost:47443/", "https://localhost:47443"},
        {"ws://[::1]:81/", "ws://[::1]:81"},
        {"blob:https://example.com:8443/uuid", "https://example.com:8443"},
        {"blob:ftp://example.com/uuid", "null"},
        {"file:///etc/hosts", "null"},
        {"shell://localhost/index.html", "null"},
        {"data:text/plain,x", "null"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_TRUE(url.ok()) << c.input;
        EXPECT_EQ(url->origin(), c.origin) << c.input;
    }
}

}  // namespace
}  // namespace zenak
