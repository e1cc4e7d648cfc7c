// What the macOS backend decides by itself without an Apple API, built from its sources and run
// on Linux: the origin a script message is credited to, and the name the menu titles carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/macos/display_name.h"
#include "platform/macos/frame_origin.h"
#include "support/url.h"

namespace zenak::platform::macos {
namespace {

// The origin goes to the core as the message's origin URL: the core parses it and compares its
// origin with the terminal origin and the grants, so what is written must parse back to the
// same origin. An opaque origin must parse to nothing (the core then drops the message).
TEST(FrameOrigin, SerialisesAsTheWebDoesAndOpaqueIsNull) {
    struct Case {
        const char* protocol;
        const char* host;
        long port;
        std::string expected;
    };
    const Case cases[] = {
        {"https", "terminal.zenak.cloud", 0, "https://terminal.zenak.cloud"},
        {"https", "localhost", 47443, "https://localhost:47443"},
        {"https", "terminal.zenak.cloud", 443, "https://terminal.zenak.cloud"},  // the default port
        {"http", "127.0.0.1", 443, "http://127.0.0.1:443"},                      // not http's default
        {"https", "[::1]", 8443, "https://[::1]:8443"},
        {"https", "::1", 8443, "https://[::1]:8443"},    // brackets whether or not WebKit gives them
        {"shell", "localhost", 0, "shell://localhost"},  // the application's own pages
        {"", "", 0, "null"},                             // opaque: a sandboxed or data: document
        {"", "terminal.zenak.cloud", 0, "null"},
        {"https", "", 0, "null"},
        {"file", "", 0, "null"},
    };
    for (const Case& c : cases) {
        const std::string origin = frame_origin_url(c.protocol, c.host, c.port);
        EXPECT_EQ(origin, c.expected) << c.protocol << " " << c.host << " " << c.port;
        auto parsed = parse_url(origin);
        if (c.expected == "null") {
            EXPECT_FALSE(parsed.ok()) << origin;
        } else {
            ASSERT_TRUE(parsed.ok()) << origin;
            if (parsed->is_special()) EXPECT_EQ(parsed->origin(), c.expected);
        }
    }
}

// The name macOS reports wins, in the order given; blank names count as none; without any the
// configured product name stays.
TEST(MenuDisplayName, TheFirstReportedNameElseTheConfiguredOne) {
    struct Case {
        std::vector<std::string> reported;
        std::string expected;
    };
    const Case cases[] = {
        {{"Zenak Terminal Beta", "Zenak Terminal", "Zenak"}, "Zenak Terminal Beta"},
        {{"", "Zenak Terminal (Work)", "Zenak"}, "Zenak Terminal (Work)"},
        {{" \t", "", "Zenak"}, "Zenak"},
        {{"  Terminal Zenak \n"}, "Terminal Zenak"},
        {{"", " "}, "Configured"},
        {{}, "Configured"},
    };
    for (const Case& c : cases) EXPECT_EQ(menu_display_name(c.reported, "Configured"), c.expected);
}

}  // namespace
}  // namespace zenak::platform::macos
