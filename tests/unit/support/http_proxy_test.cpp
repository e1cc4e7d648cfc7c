/*
 * Covers how a request gets its proxy and how its headers are checked and stored. The proxy cases
 * build settings and an environment map, pass both with a scheme to choose_proxy, and compare the
 * resulting choice. A separate test fixes which proxy URLs are accepted. The header tests build a
 * header through make_header, which validates it, and then put valid ones into a list by insert or
 * append.
 */
#include "support/http_proxy.h"
#include "support/http_headers.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

// Environment must stay first: one case below gives its mode as {}, which yields the enumerator
// with value zero.
enum class Mode { Environment, Explicit, Disabled };

struct ProxyCase {
    const char* name;
    Mode mode;
    EnvironmentMap environment;
    const char* scheme;
    // The proxy URL, then the NO_PROXY list that goes with it. An empty {} means no proxy, and
    // then the list is empty too.
    ProxyChoice expected;
};

TEST(ChooseProxy, FollowsSettingsThenEnvironment) {
    const ProxyCase cases[] = {
        {"nothing set", Mode::Environment, {}, "https", {}},
        {"no-proxy setting beats everything", Mode::Disabled, {{"ALL_PROXY", "http://a:1"}}, "https", {}},
        {"explicit url ignores environment and NO_PROXY",
         Mode::Explicit,
         {{"HTTPS_PROXY", "http://e:1"}, {"NO_PROXY", "x"}},
         "https",
         {"socks5h://p:1080", ""}},
        {"ALL_PROXY serves https", Mode::Environment, {{"ALL_PROXY", "http://a:1"}}, "https", {"http://a:1", ""}},
        {"ALL_PROXY serves http", Mode::Environment, {{"all_proxy", "socks5://a:1"}}, "http", {"socks5://a:1", ""}},
        {"upper case wins",
         Mode::Environment,
         {{"HTTPS_PROXY", "http://up:1"}, {"https_proxy", "http://low:1"}},
         "https",
         {"http://up:1", ""}},
        {"lower case alone", Mode::Environment, {{"https_proxy", "http://low:1"}}, "https", {"http://low:1", ""}},
        {"empty upper falls back to lower",
         Mode::Environment,
         {{"HTTPS_PROXY", ""}, {"https_proxy", "http://low:1"}},
         "https",
         {"http://low:1", ""}},
        {"scheme-specific beats ALL_PROXY",
         Mode::Environment,
         {{"ALL_PROXY", "http://a:1"}, {"HTTPS_PROXY", "http://s:1"}},
         "https",
         {"http://s:1", ""}},
        {"HTTP_PROXY not used for https", Mode::Environment, {{"HTTP_PROXY", "http://h:1"}}, "https", {}},
        {"HTTPS_PROXY not used for http", Mode::Environment, {{"HTTPS_PROXY", "http://s:1"}}, "http", {}},
        {"HTTP_PROXY for http", Mode::Environment, {{"HTTP_PROXY", "http://h:1"}}, "http", {"http://h:1", ""}},
        {"HTTP_PROXY ignored under REQUEST_METHOD",
         Mode::Environment,
         {{"HTTP_PROXY", "http://h:1"}, {"REQUEST_METHOD", "GET"}},
         "http",
         {}},
        {"http_proxy ignored under REQUEST_METHOD too",
         {},
         {{"http_proxy", "http://h:1"}, {"ALL_PROXY", "http://a:1"}, {"REQUEST_METHOD", "GET"}},
         "http",
         {"http://a:1", ""}},
        {"value without scheme means http",
         Mode::Environment,
         {{"HTTPS_PROXY", "proxy.local:3128"}},
         "https",
         {"http://proxy.local:3128", ""}},
        {"unusable scheme counts as unset",
         Mode::Environment,
         {{"HTTPS_PROXY", "ftp://p:1"}, {"https_proxy", "http://l:1"}},
         "https",
         {"http://l:1", ""}},
        {"NO_PROXY passed along",
         Mode::Environment,
         {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "localhost,.internal"}},
         "https",
         {"http://s:1", "localhost,.internal"}},
        {"no_proxy lower case",
         Mode::Environment,
         {{"HTTPS_PROXY", "http://s:1"}, {"no_proxy", "*"}},
         "https",
         {"http://s:1", "*"}},
        {"NO_PROXY without a proxy means nothing", Mode::Environment, {{"NO_PROXY", "*"}}, "https", {}},
    };
    for (const auto& c : cases) {
        ProxySettings settings;
        settings.no_proxy = c.mode == Mode::Disabled;
        // Disabled sets a URL as well, so its case shows that no_proxy wins over an explicit URL
        // and not just over the environment.
        if (c.mode != Mode::Environment) settings.url = c.mode == Mode::Explicit ? "socks5h://p:1080" : "http://p:1";
        EXPECT_EQ(choose_proxy(settings, c.environment, c.scheme), c.expected) << c.name;
    }
}

TEST(ProxyUrl, OnlyTheSupportedSchemes) {
    // The scheme is compared without regard to case, and the port may be left out.
    for (const char* ok : {"http://p:1", "HTTPS://p:1", "socks4://p", "socks4a://p", "socks5://p", "socks5h://p"}) {
        EXPECT_TRUE(is_supported_proxy_url(ok)) << ok;
    }
    for (const char* bad : {"ftp://p:1", "p:1", "socks6://p", "http://", ""}) {
        EXPECT_FALSE(is_supported_proxy_url(bad)) << bad;
    }
}

TEST(HeaderList, ValidatesNamesAndValues) {
    struct Case {
        const char* name;
        const char* value;
        // Doubles as the switch between the two outcomes: a null pointer expects success, other
        // values the exact error text. A value may be empty or hold tabs and bytes above 0x7F, but
        // not line breaks or DEL; a name may not be empty or hold spaces or colons.
        const char* error;  // nullptr when valid
    } cases[] = {
        {"X-Channel", "stable", nullptr},
        {"x!#$%&'*+-.^_`|~9", "v", nullptr},
        {"Tabbed", "a\tb", nullptr},
        {"Empty-Value", "", nullptr},
        {"Latin", "caf\xc3\xa9", nullptr},
        {"", "v", "invalid HTTP header name"},
        {"Bad Name", "v", "invalid HTTP header name"},
        {"Bad:Name", "v", "invalid HTTP header name"},
        {"X", "line\nbreak", "failed to parse header value"},
        {"X", "cr\r", "failed to parse header value"},
        {"X", "del\x7f", "failed to parse header value"},
    };
    for (const auto& c : cases) {
        auto header = HeaderList::make_header(c.name, c.value);
        if (c.error) {
            // Fatal, since the error is read on the next line and exists just when validation
            // failed.
            ASSERT_FALSE(header.ok()) << c.name;
            EXPECT_EQ(header.error().text(), c.error);
        } else {
            EXPECT_TRUE(header.ok()) << c.name;
        }
    }
}

TEST(HeaderList, InsertReplacesCaseInsensitivelyAppendKeepsBoth) {
    HeaderList list;
    list.insert(*HeaderList::make_header("X-Channel", "beta"));
    list.insert(*HeaderList::make_header("Accept", "a"));
    list.insert(*HeaderList::make_header("x-channel", "stable"));
    // Three inserts leave two entries. The third takes over the first one's place, ahead of
    // Accept, and brings its own spelling of the name along with its value.
    ASSERT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.entries()[0], (Header{"x-channel", "stable"}));
    EXPECT_TRUE(list.contains("ACCEPT"));

    // Append does not look for an existing name, so even identical spellings stay as two entries.
    HeaderList both;
    both.append(*HeaderList::make_header("X-Channel", "beta"));
    both.append(*HeaderList::make_header("X-Channel", "stable"));
    EXPECT_EQ(both.entries().size(), 2u);
}

}  // namespace
}  // namespace zenak
