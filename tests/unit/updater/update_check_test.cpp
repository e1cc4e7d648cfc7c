/*
 * Runs update checks against a local HTTPS feed with scripted answers, and compares what comes out
 * with what the feed was asked. The fixture builds the options, makes a checker, runs it and folds
 * the nested result into one string, so that a table row needs just an answer to serve and a text
 * to expect. Routes have to be set before the check runs, and the feed's request log shows which
 * endpoints were reached. The tests without the fixture need no feed: they call the header filter,
 * the checker's construction and the template expansion directly.
 */
#include "updater/update_check.h"

#include <gtest/gtest.h>

#include "updater/endpoint_template.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

using nlohmann::json;
using test::FeedServer;

// The form without platforms: url and signature stand at the top level, so it is offered whatever
// target the options name. The URL is only passed on in these tests, never fetched.
json single_manifest(const std::string& version) {
    return {{"version", version}, {"url", "https://127.0.0.1/p.tar.gz"}, {"signature", "c2ln"}};
}

json per_platform_manifest(const std::string& version, const std::vector<std::string>& keys) {
    // Starts as an object because a default json is null, which an empty key list would leave in
    // the manifest.
    json platforms = json::object();
    for (const auto& key : keys) {
        platforms[key] = {{"url", "https://127.0.0.1/" + key + ".tar.gz"}, {"signature", "sig-" + key}};
    }
    return {{"version", version}, {"platforms", platforms}};
}

json route(int status, const std::string& body = "") { return {{"status", status}, {"body", body}}; }
// An int matches the overload above exactly, so route(404) is a status and not a manifest
// consisting of a number.
json route(const json& manifest) { return {{"status", 200}, {"body", manifest.dump()}}; }

// Fixed values instead of the running machine's, since they decide both the expected entry names,
// such as "linux-x86_64-app", and the expanded URLs.
const PlatformValues k_linux{"linux", "x86_64", BundleType::App};
const PlatformValues k_darwin{"darwin", "x86_64", BundleType::App};

class UpdateCheck : public ::testing::Test {
protected:
    // The endpoints and the version must parse, as their results are dereferenced unchecked; a
    // test of a bad URL has to get it in by another way, as the one with a templated host does.
    CheckOptions options(const std::vector<std::string>& endpoints, const std::string& running = "0.1.4") {
        CheckOptions o;
        for (const auto& e : endpoints) o.endpoints.push_back(*parse_url(e));
        o.running_version = *Version::parse(running);
        o.app_name = "Zenak Terminal";
        o.pubkey = "cHVia2V5";
        o.transport.extra_ca_pem = test::test_pki().ca_pem;
        // The test authority is accepted for this host, the one the feed's URLs name.
        o.transport.extra_ca_hosts = {"127.0.0.1"};
        // Set but empty, so that variables of the machine running the test, such as a proxy, have
        // no say in the requests.
        o.transport.environment = EnvironmentMap{};
        return o;
    }

    // An error from building the checker is returned as if the check had failed, so callers handle
    // one Result. In a successful one an empty optional means that no update is due. The options
    // are taken by value, so a test can change its own copy and check again.
    Result<std::optional<PendingUpdate>> check(CheckOptions o, const PlatformValues& platform = k_linux) {
        auto checker = make_update_checker(std::move(o), Result<std::filesystem::path>(executable), platform);
        if (!checker.ok()) return checker.error();
        return check_for_update(*checker);
    }

    // "update 0.1.5", "none", or the error text.
    std::string outcome(CheckOptions o, const PlatformValues& platform = k_linux) {
        auto result = check(std::move(o), platform);
        if (!result.ok()) return result.error().text();
        // There are two layers: `*result` is the optional and `**result` the update, so the error
        // has to be ruled out before this line looks inside.
        if (!*result) return "none";
        return "update " + (*result)->version;
    }

    size_t requests_to(const std::string& path) {
        size_t count = 0;
        // The comparison binds tighter than `+=`, so each match adds one. The logged path includes
        // the query, and a request with "?b=app" would not match its bare path.
        for (const auto& r : server.requests()) count += r["path"] == path;
        return count;
    }

    // GoogleTest makes a new fixture for each test, so no test sees another's routes or requests.
    FeedServer server;
    // Lies inside an .app folder, from which the checker derives the bundle to replace:
    // "/opt/Zenak Terminal.app".
    std::filesystem::path executable = "/opt/Zenak Terminal.app/Contents/MacOS/zenak-terminal";
};

// A refused connection, an error status or a JSON manifest with something wrong in it moves on to
// the next endpoint; a 204 or a body that is not JSON ends the check. If no endpoint succeeds, the
// specific error survives a later bad status: a bad manifest followed by a 500 still reports the
// missing field, while 404 and 503 alone give the general text.
TEST_F(UpdateCheck, EndpointsAreTriedInOrderWithTheirErrorRules) {
    const std::string refused = "https://127.0.0.1:" + std::to_string(test::unused_port()) + "/0";
    struct Case {
        const char* name;
        json first;  // null: the first endpoint refuses the connection
        json second;
        std::string expected;
        // Zero shows that the first answer ended the check; the outcome text alone could not prove
        // that the second endpoint was left alone.
        size_t second_requests;
    } cases[] = {
        {"204 ends the check", route(204), route(single_manifest("0.2.0")), "none", 0},
        {"refused then valid", nullptr, route(single_manifest("0.2.0")), "update 0.2.0", 1},
        {"bad manifest then 500", route(json{{"notes", "x"}}), route(500), "missing field `version`", 1},
        {"bad manifest then valid", route(json{{"version", "x"}}), route(single_manifest("0.2.0")), "update 0.2.0", 1},
        {"404 then 503", route(404), route(503), "Could not fetch a valid release JSON from the remote", 1},
        {"non-JSON 200 ends the check", route(200, "<html>"), route(single_manifest("0.2.0")),
         "error decoding response body", 0},
        {"refused then 404", nullptr, route(404), "error sending request for url (" + refused + ")", 1},
        {"404 then valid", route(404), route(single_manifest("0.2.0")), "update 0.2.0", 1},
    };
    for (const auto& c : cases) {
        // For a null `first` the 404 only fills the slot: the check is given the refused URL and
        // never asks for "/1".
        server.set_routes({{"/1", c.first.is_null() ? route(404) : c.first}, {"/2", c.second}});
        // Taken before the check so that only this case's requests are counted.
        size_t before = requests_to("/2");
        std::string first_url = c.first.is_null() ? refused : server.url("/1");
        EXPECT_EQ(outcome(options({first_url, server.url("/2")})), c.expected) << c.name;
        EXPECT_EQ(requests_to("/2") - before, c.second_requests) << c.name;
    }
}

// Leading "v"s are dropped, even two of them. Build metadata breaks a tie, although SemVer
// precedence ignores it: 0.1.4+1 is newer than the running 0.1.4. A pre-release ranks below its
// release, so 0.1.4-beta is not offered. With downgrades allowed 0.1.3 is offered too, but the
// running version itself still is not.
TEST_F(UpdateCheck, VersionsAreComparedBySemVerWithBuildMetadataLast) {
    struct Case {
        const char* manifest_version;
        bool allow_downgrades;
        const char* expected;
    } cases[] = {
        {"v0.1.5", false, "update 0.1.5"},
        {"0.1.4", false, "none"},
        {"0.1.4+1", false, "update 0.1.4+1"},
        {"0.1.4-beta", false, "none"},
        {"vv1.0.0", false, "update 1.0.0"},
        {"0.1.3", true, "update 0.1.3"},
        {"0.1.4", true, "none"},
        {"0.1.5", true, "update 0.1.5"},
        {"not.a.version", false, "unexpected character 'n' while parsing major version number"},
    };
    for (const auto& c : cases) {
        server.set_routes({{"/m", route(single_manifest(c.manifest_version))}});
        CheckOptions o = options({server.url("/m")});
        if (c.allow_downgrades) o.comparator = allow_downgrades_comparator();
        EXPECT_EQ(outcome(o), c.expected) << c.manifest_version;
    }
}

TEST_F(UpdateCheck, ThePlatformEntryIsChosenEvenWhenNoUpdateIsDue) {
    const std::string fallback_linux =
        "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the response "
        "`platforms` object";
    struct Case {
        const char* name;
        json manifest;
        std::optional<std::string> target;
        PlatformValues platform;
        std::string expected;
        std::string url;  // of the chosen entry, when offered
    } cases[] = {
        {"os-arch entry",
         per_platform_manifest("0.2.0", {"linux-x86_64"}),
         {},
         k_linux,
         "update 0.2.0",
         "https://127.0.0.1/linux-x86_64.tar.gz"},
        {"installer entry preferred",
         per_platform_manifest("0.2.0", {"linux-x86_64", "linux-x86_64-app"}),
         {},
         k_linux,
         "update 0.2.0",
         "https://127.0.0.1/linux-x86_64-app.tar.gz"},
        {"no entry", per_platform_manifest("0.2.0", {"darwin-aarch64"}), {}, k_linux, fallback_linux, ""},
        {"no entry, not newer", per_platform_manifest("0.1.0", {"darwin-aarch64"}), {}, k_linux, fallback_linux, ""},
        {"darwin candidates",
         per_platform_manifest("0.2.0", {"linux-x86_64"}),
         {},
         k_darwin,
         "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in the response "
         "`platforms` object",
         ""},
        {"darwin entry",
         per_platform_manifest("0.2.0", {"darwin-x86_64"}),
         {},
         k_darwin,
         "update 0.2.0",
         "https://127.0.0.1/darwin-x86_64.tar.gz"},
        {"target absent", per_platform_manifest("0.2.0", {"darwin-x86_64"}), "darwin-universal", k_linux,
         "the platform `darwin-universal` was not found in the response `platforms` object", ""},
        {"target present", per_platform_manifest("0.2.0", {"linux-x86_64", "custom"}), "custom", k_linux,
         "update 0.2.0", "https://127.0.0.1/custom.tar.gz"},
        {"single form matches any target", single_manifest("0.2.0"), "anything", k_linux, "update 0.2.0",
         "https://127.0.0.1/p.tar.gz"},
    };
    for (const auto& c : cases) {
        server.set_routes({{"/m", route(c.manifest)}});
        CheckOptions o = options({server.url("/m")});
        o.target = c.target;
        EXPECT_EQ(outcome(o, c.platform), c.expected) << c.name;
        if (!c.url.empty()) {
            // Checks a second time because outcome() keeps only the version and drops the URL.
            auto result = check(o, c.platform);
            ASSERT_TRUE(result.ok() && *result) << c.name;
            EXPECT_EQ((*result)->download_url, c.url) << c.name;
        }
    }
}

TEST_F(UpdateCheck, EndpointTemplatesAreExpandedInPathAndQuery) {
    // With no routes each check fails, which does not matter here: the feed logs the request
    // anyway, and its path is what the test is after.
    server.set_routes(json::object());
    const std::string endpoint = server.url("/u/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}");
    EXPECT_EQ(outcome(options({endpoint})), "Could not fetch a valid release JSON from the remote");
    EXPECT_EQ(outcome(options({endpoint}, "1.0.0+7")), "Could not fetch a valid release JSON from the remote");
    CheckOptions targeted = options({endpoint});
    // Takes the place of {{target}} only; {{arch}} still comes from the platform, as the third
    // request shows.
    targeted.target = "darwin-universal";
    (void)outcome(targeted);
    auto requests = server.requests();
    // Asserted because the lines below index the list; it also shows that each check asked exactly
    // once.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["path"], "/u/linux/x86_64/0.1.4?b=app");
    // The "+" must arrive as %2B, since many servers read a bare one as a space.
    EXPECT_EQ(requests[1]["path"], "/u/linux/x86_64/1.0.0%2B7?b=app");
    EXPECT_EQ(requests[2]["path"], "/u/darwin-universal/x86_64/0.1.4?b=app");
}

TEST_F(UpdateCheck, ThePendingUpdateCarriesWhatTheDownloadNeeds) {
    json manifest = {{"version", "v0.2.0"},
                     {"zeta", 1},
                     {"notes", "Fixes"},
                     {"pub_date", "2024-05-01T10:00:00.500+02:00"},
                     {"url", "https://127.0.0.1/p.tar.gz"},
                     {"signature", "c2ln"}};
    // The keys are deliberately out of alphabetical order, with "zeta" early and "alpha" last. A
    // plain json object would sort them, so the comparison of raw_json below fails if the document
    // ever passes through one.
    nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(R"({"version":"v0.2.0","zeta":1,"notes":"Fixes",
        "pub_date":"2024-05-01T10:00:00.500+02:00","url":"https://127.0.0.1/p.tar.gz","signature":"c2ln","alpha":[1]})");
    server.set_routes({{"/m", {{"status", 200}, {"body", ordered.dump()}}}});
    CheckOptions o = options({server.url("/m")});
    o.headers.insert(*HeaderList::make_header("X-Channel", "beta"));
    // Inserting the same name again replaces the value, so both the request and the update carry
    // only "stable".
    o.headers.insert(*HeaderList::make_header("X-Channel", "stable"));
    o.timeout = std::chrono::milliseconds(5000);
    auto result = check(o);
    ASSERT_TRUE(result.ok()) << result.error().text();
    ASSERT_TRUE(*result);
    const PendingUpdate& update = **result;
    EXPECT_EQ(update.running_version, "0.1.4");
    EXPECT_EQ(update.version, "0.2.0");
    ASSERT_TRUE(update.date);
    // The offset is kept rather than converted to UTC, and the fraction loses its trailing zeros:
    // .500 becomes .5.
    EXPECT_EQ(*format_rfc3339(*update.date), "2024-05-01T10:00:00.5+02:00");
    EXPECT_EQ(update.body, "Fixes");
    EXPECT_EQ(update.download_url, "https://127.0.0.1/p.tar.gz");
    EXPECT_EQ(update.signature, "c2ln");
    EXPECT_EQ(update.raw_json.dump(), ordered.dump()) << "the document is kept as received, key order included";
    EXPECT_FALSE(update.timeout) << "a check timeout never carries over to the download";
    // Names are stored in lower case. The default Accept and User-Agent are sent with the request
    // but are not in this list, so the download does not inherit them.
    EXPECT_EQ(update.headers.entries(), (std::vector<Header>{{"x-channel", "stable"}}));
    EXPECT_EQ(update.bundle_path, "/opt/Zenak Terminal.app");
    EXPECT_EQ(update.pubkey, "cHVia2V5");

    auto request = server.requests().at(0);
    EXPECT_EQ(FeedServer::header_values(request, "X-Channel"), std::vector<std::string>{"stable"});
    EXPECT_EQ(FeedServer::header_values(request, "Accept"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(FeedServer::header_values(request, "User-Agent"),
              std::vector<std::string>{"shell-plugin-updater/2.10.1"});

    // A page-given Accept header replaces the default and stays with the update.
    o.headers.insert(*HeaderList::make_header("Accept", "application/vnd.feed+json"));
    auto with_accept = check(o);
    ASSERT_TRUE(with_accept.ok() && *with_accept);
    EXPECT_TRUE((*with_accept)->headers.contains("accept"));
    EXPECT_EQ(FeedServer::header_values(server.requests().at(1), "Accept"),
              std::vector<std::string>{"application/vnd.feed+json"});
}

// The check's credentials go to its download only where the download URL has the origin of
// the endpoint that answered: scheme, host and port, the default port written or not.
TEST(HeadersForDownload, CredentialsStayWithTheEndpointsOrigin) {
    HeaderList check_headers;
    check_headers.insert(*HeaderList::make_header("Authorization", "Bearer feed-token"));
    check_headers.insert(*HeaderList::make_header("Cookie", "session=feed"));
    // The counterpart to the two credentials: an ordinary header is kept for every download URL,
    // even one that does not parse.
    check_headers.insert(*HeaderList::make_header("X-Channel", "beta"));
    const Url endpoint = *parse_url("https://update-feed.example:8443/app/latest.json");
    // The flag says whether the credentials are kept. The upper-case host counts as the same
    // origin, since host names ignore case, and path and query play no part.
    const std::pair<const char*, bool> cases[] = {
        {"https://update-feed.example:8443/app/p.tar.gz", true},
        {"https://UPDATE-FEED.example:8443/other/p.tar.gz?x=1", true},
        {"https://update-feed.example/app/p.tar.gz", false},        // another port
        {"http://update-feed.example:8443/app/p.tar.gz", false},    // another scheme
        {"https://cdn.example:8443/app/p.tar.gz", false},           // another host
        {"https://update-feed.example.evil:8443/p.tar.gz", false},  // a host that only begins alike
        {"https://user@update-feed.example:8443@evil/p", false},    // does not parse as that host
        {"not a url", false},
    };
    for (const auto& [download, kept] : cases) {
        const HeaderList headers = headers_for_download(check_headers, endpoint, download);
        EXPECT_EQ(headers.contains("authorization"), kept) << download;
        EXPECT_EQ(headers.contains("cookie"), kept) << download;
        EXPECT_TRUE(headers.contains("x-channel")) << download;
    }
    // The endpoint leaves out its port and the download writes 443, the default for https, so both
    // have the same origin.
    const Url default_port = *parse_url("https://update-feed.example/latest.json");
    EXPECT_TRUE(headers_for_download(check_headers, default_port, "https://update-feed.example:443/p")
                    .contains("authorization"));
}

// A hostile feed: nesting that would exhaust the stack when the document is later copied or
// converted, and a body that would exhaust memory. Each ends the check at once with its text.
TEST_F(UpdateCheck, AHostileManifestEndsTheCheckWithoutExhaustingTheShell) {
    // Works on text, so the test itself never builds a deep document: nested(2, "0") is "[[0]]".
    // The unclosed case cuts this down to its opening brackets and still expects the depth error,
    // so parsing has to stop at the limit instead of reading on to the missing end.
    auto nested = [](size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    // The value goes in as raw JSON, so a string has to bring its own quotes. The manifest's
    // braces count as one level: nested(127, ...) makes 128 in all and passes, nested(128, ...)
    // makes 129 and is refused.
    auto manifest_with = [](const std::string& key, const std::string& value) {
        return R"({"version":"0.2.0","url":"https://127.0.0.1/p.tar.gz","signature":"c2ln",")" + key + "\":" + value +
               "}";
    };
    // This value alone fills the limit, so the manifest around it takes the body over. It is
    // served both with and without an announced length, because a limit that relied on the
    // announcement would miss the second.
    const std::string big_notes = "\"" + std::string(k_max_manifest_size, 'n') + "\"";
    const std::string too_deep = "error decoding response body: nested deeper than 128 levels";
    struct Case {
        const char* name;
        json route;
        std::string expected;
    } cases[] = {
        {"100,000 levels in the version", route(200, R"({"version":)" + nested(100000, "1") + "}"), too_deep},
        {"100,000 levels in an ignored key", route(200, manifest_with("x", nested(100000, ""))), too_deep},
        {"100,000 unclosed levels", route(200, nested(100000, "").substr(0, 100000)), too_deep},
        {"128 levels in all", route(200, manifest_with("x", nested(127, "0"))), "update 0.2.0"},
        {"129 levels in all", route(200, manifest_with("x", nested(128, "0"))), too_deep},
        {"above the size limit, announced", route(200, manifest_with("notes", big_notes)),
         "response body larger than the limit of 4 MiB for url (" + server.url("/m") + ")"},
        {"above the size limit, unannounced",
         {{"status", 200}, {"body", manifest_with("notes", big_notes)}, {"length", "none"}},
         "response body larger than the limit of 4 MiB for url (" + server.url("/m") + ")"},
    };
    for (const auto& c : cases) {
        // The second endpoint has a valid 0.3.0, so a check that wrongly moved on would report
        // that update instead of the error.
        server.set_routes({{"/m", c.route}, {"/next", route(single_manifest("0.3.0"))}});
        EXPECT_EQ(outcome(options({server.url("/m"), server.url("/next")})), c.expected) << c.name;
    }
    EXPECT_EQ(requests_to("/next"), 0u) << "an unreadable body ends the check, later endpoints are not tried";
}

TEST_F(UpdateCheck, AProxyTheClientCannotUseEndsTheCheckAtOnce) {
    server.set_routes({{"/m", route(single_manifest("0.2.0"))}});
    // Two endpoints, so that the empty request log shows both that nothing was sent and that the
    // failure was not treated as a reason to try the next one.
    CheckOptions o = options({server.url("/m"), server.url("/m")});
    o.proxy = "ftp://proxy.example:21";
    EXPECT_EQ(outcome(o), "builder error");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCheck, AnExpandedUrlThatDoesNotParseEndsTheCheck) {
    server.set_routes({{"/m", route(single_manifest("0.2.0"))}});
    // The placeholder is accepted in the host, so the endpoint passes as configured; only the
    // target "a b" puts a space there and makes the expanded URL invalid.
    auto templated = parse_url("https://{{target}}.example/x");
    ASSERT_TRUE(templated.ok()) << templated.error().text();
    // The expected text is taken from the parser itself, so the test follows its wording.
    auto expected = parse_url("https://a b.example/x");
    ASSERT_FALSE(expected.ok());
    CheckOptions o = options({server.url("/m")});
    // Placed in front of a working endpoint, which would have answered with 0.2.0 had the check
    // gone on.
    o.endpoints.insert(o.endpoints.begin(), *templated);
    o.target = "a b";
    EXPECT_EQ(outcome(o), expected.error().text());
    EXPECT_TRUE(server.requests().empty()) << "later endpoints are not tried";
}

// One set of options is completed step by step: the first call has no endpoints, and the later
// ones differ only in the executable's path. An error in that path comes back unchanged, and "/"
// has no folder to replace.
TEST(UpdateChecker, RefusesWhatItCannotWorkWith) {
    CheckOptions o;
    o.running_version = *Version::parse("0.1.4");
    const auto exe = Result<std::filesystem::path>(std::filesystem::path("/a/b/exe"));
    EXPECT_EQ(make_update_checker(o, exe).error().text(), "Updater does not have any endpoints set.");
    o.endpoints.push_back(*parse_url("https://h.example/latest.json"));
    EXPECT_EQ(make_update_checker(o, Result<std::filesystem::path>(Error("link!"))).error().text(), "link!");
    EXPECT_EQ(make_update_checker(o, Result<std::filesystem::path>(std::filesystem::path("/"))).error().text(),
              "Failed to determine updater package extract path.");
    // Outside an .app folder the bundle is simply the directory that holds the executable.
    EXPECT_EQ(make_update_checker(o, exe)->bundle_path, "/a/b");
}

TEST(EndpointTemplate, VersionEncodingAndBothForms) {
    EXPECT_EQ(percent_encode_version("1.0.0+7"), "1.0.0%2B7");
    EXPECT_EQ(percent_encode_version("1.0.0-rc.1"), "1.0.0-rc.1");
    // The length counts bytes: the two of "é" are escaped separately. Control and non-ASCII bytes
    // are encoded, while the space, "/" and "?" stay as they are.
    EXPECT_EQ(percent_encode_version(std::string("a\x01\x7f\xc3\xa9 /?", 8)), "a%01%7F%C3%A9 /?");
    // The version is given already encoded, and expansion inserts it as it stands; encoding it
    // again would turn %2B into %252B.
    TemplateValues values{"1.0.0%2B7", "linux", "x86_64", "app"};
    // URL serialisation encodes braces in the path but leaves them in the query, so both spellings
    // have to be recognised. An unknown name such as {{other}} is left in place.
    EXPECT_EQ(expand_endpoint_template("https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
                                       "%7B%7Bcurrent_version%7D%7D?b={{bundle_type}}&t={{target}}&x={{other}}",
                                       values),
              "https://h/linux/x86_64/1.0.0%2B7?b=app&t=linux&x={{other}}");
}

}  // namespace
}  // namespace zenak
