/*
 * Downloads packages from a local feed server and checks the bytes, the order of the progress
 * calls, the request headers, the limits and the error texts. The suite publishes one signed
 * package for all its tests; a test then sets routes on its own server, gets an update from
 * update_for and passes it to download, which records the progress calls next to the result. The
 * signature is checked only after the body is complete, so tests that serve filler bodies still
 * see the whole progress before the result turns into an error.
 */
#include "updater/download.h"

#include <gtest/gtest.h>

#include "support/base64.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

using nlohmann::json;
using test::FeedServer;

TEST(ContentLength, OnlyPlainDecimalNumbers) {
    // A leading plus is accepted, a minus or a space is not. The largest 64-bit value still fits;
    // one more gives no length instead of wrapping round to 0.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"32868", 32868},
        {"+5", 5},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {" 12", std::nullopt},
        {"1 2", std::nullopt},
        {"1\x01", std::nullopt},
        {"\xc3\xa9", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_content_length(text), expected) << text;
}

// A package published with the real tools and a feed that serves it.
class Download : public ::testing::Test {
protected:
    // Publishing runs external tools, so it is done once and the tests only read what it leaves.
    // The bundle's files must exist before the publish command, and latest.json can be read only
    // after it.
    static void SetUpTestSuite() {
        dir = new test::TempDir();
        key = new test::MinisignKey(test::make_minisign_key(dir->path()));
        test::write_text(dir->path() / "bundle/Info.plist", "plist");
        test::write_text(dir->path() / "bundle/payload", std::string(32868, 'p'));
        test::must_run(test::publish_update_command(
            {"--bundle", (dir->path() / "bundle").string(), "--version", "0.2.0", "--secret-key",
             key->secret_key_file.string(), "--url-base", "https://127.0.0.1/unused", "--out",
             (dir->path() / "out").string(), "--archive-name", "package.tar.gz"}));
        manifest = new json(json::parse(test::read_text(dir->path() / "out/latest.json")));
    }
    static void TearDownTestSuite() {
        delete manifest;
        delete key;
        delete dir;
    }

    // Describes an update at the given path of this test's server, signed as the suite's package.
    // Only the bytes of out/package.tar.gz therefore pass the signature check; a test that serves
    // another package has to replace the signature.
    PendingUpdate update_for(const std::string& path) {
        PendingUpdate update;
        update.version = "0.2.0";
        update.download_url = server.url(path);
        update.signature = (*manifest)["signature"];
        // The key is given as base64 over the whole public key text.
        update.pubkey = base64_encode(std::string_view(key->public_key_text));
        update.transport.extra_ca_pem = test::test_pki().ca_pem;
        update.transport.extra_ca_hosts = {"127.0.0.1"};
        update.transport.environment = EnvironmentMap{};
        return update;
    }

    // The events are kept as text in the order of the calls, so a test can compare a whole run
    // with one list. The result starts as an error, so a download that never ran cannot pass for a
    // good one.
    struct Recorded {
        std::vector<std::string> events;
        Result<PackageBytes> result = Error("not run");
        std::size_t most_held = 0;
    };
    Recorded download(const PendingUpdate& update) {
        Recorded recorded;
        // The callbacks hold references to the local record, which works because they are used
        // only during the download_update call below.
        DownloadProgress progress;
        progress.started = [&](std::optional<std::uint64_t> length) {
            recorded.events.push_back("started " + (length ? std::to_string(*length) : std::string("none")));
        };
        progress.chunk = [&](std::size_t length) { recorded.events.push_back("chunk " + std::to_string(length)); };
        progress.finished = [&] { recorded.events.push_back("finished"); };
        // Keeps the peak only and adds no event, so the lists and counts of events stay free of
        // memory reports.
        progress.holding = [&](std::size_t held) { recorded.most_held = std::max(recorded.most_held, held); };
        recorded.result = download_update(update, progress);
        return recorded;
    }

    // Adds up the sizes behind "chunk " and passes over the other events: "chunk 16384", "chunk
    // 16384" and "chunk 100" make 32868.
    static std::uint64_t chunk_total(const std::vector<std::string>& events) {
        std::uint64_t total = 0;
        for (const auto& e : events) {
            if (e.rfind("chunk ", 0) == 0) total += std::stoull(e.substr(6));
        }
        return total;
    }

    // These are shared by the whole suite, while the server below is a plain member: the framework
    // builds a new fixture for every test, so no routes or recorded requests carry over from one
    // to the next.
    static inline test::TempDir* dir;
    static inline test::MinisignKey* key;
    static inline json* manifest;
    FeedServer server;
};

TEST_F(Download, VerifiedBytesWithProgressInOrder) {
    std::string package = test::read_text(dir->path() / "out/package.tar.gz");
    // Two pieces of a third each; what is left of the body follows as the last piece.
    server.set_routes({{"/p",
                        {{"body_file", (dir->path() / "out/package.tar.gz").string()},
                         {"chunks", {package.size() / 3, package.size() / 3}}}}});
    auto recorded = download(update_for("/p"));
    ASSERT_TRUE(recorded.result.ok()) << recorded.result.error().text();
    EXPECT_EQ(std::string(recorded.result->begin(), recorded.result->end()), package);
    // Four events mean at least two chunks between "started" and "finished".
    ASSERT_GE(recorded.events.size(), 4u);
    EXPECT_EQ(recorded.events.front(), "started " + std::to_string(package.size()));
    EXPECT_EQ(recorded.events.back(), "finished");
    EXPECT_EQ(chunk_total(recorded.events), package.size());
    // The update carries no Accept header here, so this is the value the download sets by itself.
    EXPECT_EQ(FeedServer::header_values(server.requests().at(0), "Accept"),
              std::vector<std::string>{"application/octet-stream"});
}

// Above the size where the buffer is advised to use huge pages: the bytes must come through
// the advice unchanged.
TEST_F(Download, ALargePackageArrivesWhole) {
    test::TempDir large;
    std::string payload(12u << 20, '\0');
    std::uint64_t state = 0x9e3779b97f4a7c15u;  // incompressible, so the package stays large
    for (char& c : payload) {
        // A linear congruential step, wrapping at 64 bits. The top byte is used because the low
        // bits of such a generator repeat after short cycles, which would let the payload
        // compress. The fixed start value gives the same payload on every run.
        state = state * 6364136223846793005u + 1442695040888963407u;
        c = static_cast<char>(state >> 56);
    }
    test::write_text(large.path() / "bundle/Info.plist", "plist");
    test::write_text(large.path() / "bundle/payload", payload);
    test::must_run(test::publish_update_command({"--bundle", (large.path() / "bundle").string(), "--version", "0.2.0",
                                                 "--secret-key", key->secret_key_file.string(), "--url-base",
                                                 "https://127.0.0.1/unused", "--out", (large.path() / "out").string(),
                                                 "--archive-name", "package.tar.gz"}));
    const std::string package = test::read_text(large.path() / "out/package.tar.gz");
    // The archive is larger than the 12 MiB payload, which proves that the payload did not shrink;
    // a smaller package might miss the size this test is about.
    ASSERT_GT(package.size(), 12u << 20);
    server.set_routes({{"/p", {{"body_file", (large.path() / "out/package.tar.gz").string()}}}});
    PendingUpdate update = update_for("/p");
    // The signature from update_for belongs to the suite's small package, so it has to be replaced
    // by the one for this archive.
    update.signature = json::parse(test::read_text(large.path() / "out/latest.json"))["signature"];
    auto recorded = download(update);
    ASSERT_TRUE(recorded.result.ok()) << recorded.result.error().text();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both packages on a failure.
    EXPECT_TRUE(std::string(recorded.result->begin(), recorded.result->end()) == package);
    EXPECT_EQ(recorded.events.front(), "started " + std::to_string(package.size()));
    EXPECT_EQ(chunk_total(recorded.events), package.size());
    // Pieces of up to a megabyte, not one event per 16 KiB record (over 700 of them); a few
    // more where the server paused.
    EXPECT_LT(recorded.events.size(), 100u);
}

// A chunk event is what the network delivered without a pause: sent with pauses, three
// pieces are three events; sent at once, the TLS records of a burst are taken together.
TEST_F(Download, ChunksAreThePiecesTheServerSends) {
    // 61 full records of 16384 bytes carry 999424 bytes, and the last one the remaining 576.
    const std::size_t burst_size = 1000000;  // 62 TLS records
    // 16384 + 16384 leaves 100 of the 32868 bytes for a third piece. The pause of 0.2 s between
    // the pieces keeps them from being taken together. Both bodies are filler, so both downloads
    // end in the signature error.
    server.set_routes({{"/three", {{"body", std::string(32868, 'x')}, {"chunks", {16384, 16384}}, {"pause", 0.2}}},
                       {"/burst", {{"body", std::string(burst_size, 'y')}}}});

    auto three = download(update_for("/three"));
    EXPECT_EQ(three.result.error().text(), "The signature verification failed");
    EXPECT_EQ(three.events,
              (std::vector<std::string>{"started 32868", "chunk 16384", "chunk 16384", "chunk 100", "finished"}))
        << "finished comes before the signature is checked";

    auto burst = download(update_for("/burst"));
    EXPECT_EQ(burst.result.error().text(), "The signature verification failed");
    EXPECT_EQ(burst.events.front(), "started " + std::to_string(burst_size));
    EXPECT_EQ(burst.events.back(), "finished");
    EXPECT_EQ(chunk_total(burst.events), burst_size);
    // One event, or a few where the busy server paused between records.
    EXPECT_LE(burst.events.size(), 2 + 6u);
}

TEST_F(Download, LengthOnlyFromAValidContentLength) {
    // The first case sends no length at all, the second one that does not parse. Neither stops the
    // download: the start is reported without a length and all 12 bytes still arrive.
    for (const char* length : {"none", "12a"}) {
        server.set_routes({{"/p", {{"body", "twelve bytes"}, {"length", length}}}});
        auto recorded = download(update_for("/p"));
        ASSERT_FALSE(recorded.events.empty()) << length;
        EXPECT_EQ(recorded.events.front(), "started none") << length;
        EXPECT_EQ(chunk_total(recorded.events), 12u) << length;
    }
}

TEST_F(Download, StatusFailuresMakeNoProgressCalls) {
    // The status is judged before the body, so "nope" is never reported as a chunk. The code 599
    // has no standard reason phrase, which is why a placeholder stands in the text.
    const std::pair<int, const char*> cases[] = {
        {404, "`Download request failed with status: 404 Not Found`"},
        {500, "`Download request failed with status: 500 Internal Server Error`"},
        {599, "`Download request failed with status: 599 <unknown status code>`"},
    };
    for (const auto& [status, text] : cases) {
        server.set_routes({{"/p", {{"status", status}, {"body", "nope"}}}});
        auto recorded = download(update_for("/p"));
        ASSERT_FALSE(recorded.result.ok());
        EXPECT_EQ(recorded.result.error().text(), text);
        EXPECT_TRUE(recorded.events.empty());
    }
}

TEST_F(Download, AnEmptyBodyIsFinishedWithoutStarting) {
    server.set_routes({{"/p", {{"body", ""}}}});
    auto recorded = download(update_for("/p"));
    // "started" comes with the first bytes of a body, so an empty one gives "finished" alone. The
    // result is still an error, as no bytes cannot match the package's signature.
    EXPECT_EQ(recorded.events, std::vector<std::string>{"finished"});
    EXPECT_FALSE(recorded.result.ok());
}

TEST_F(Download, SendsEveryHeaderValueItIsGiven) {
    server.set_routes({{"/p", {{"body", "x"}}}});
    PendingUpdate update = update_for("/p");
    // append keeps a second value under the same name, and both must be sent in this order. The
    // Accept value given here takes the place of the download's own instead of being sent beside
    // it.
    update.headers.append(*HeaderList::make_header("X-Channel", "beta"));
    update.headers.append(*HeaderList::make_header("X-Channel", "stable"));
    update.headers.append(*HeaderList::make_header("Accept", "*/*"));
    (void)download(update);
    // Only the request matters here; the one-byte body could not pass the signature check anyway.
    auto request = server.requests().at(0);
    EXPECT_EQ(FeedServer::header_values(request, "X-Channel"), (std::vector<std::string>{"beta", "stable"}));
    EXPECT_EQ(FeedServer::header_values(request, "Accept"), std::vector<std::string>{"*/*"});
}

// A hostile feed cannot make the shell reserve or hold more than the package limit: an
// announced length above it fails before anything is reserved or reported, a body growing
// past it fails before the excess is held.
TEST_F(Download, APackageAboveTheLimitFailsBeforeItIsHeld) {
    const std::string package = test::read_text(dir->path() / "out/package.tar.gz");
    const std::string body(20000, 'x');
    // The first route announces 2 GiB, twice the default limit, whatever it really sends. The
    // second announces its true 20000 bytes. The third gives no length, so only counting can stop
    // it: 4000 + 4000 fits into 10000, the next 4000 would make 12000. That is why it alone shows
    // progress before it fails.
    server.set_routes(
        {{"/huge", {{"status", 200}, {"body", "short"}, {"length", "2147483648"}}},
         {"/announced", {{"status", 200}, {"body", body}}},
         {"/growing", {{"status", 200}, {"body", body}, {"length", "none"}, {"chunks", {4000, 4000, 4000}}}},
         {"/fits", {{"status", 200}, {"body_file", (dir->path() / "out/package.tar.gz").string()}}}});
    // The last case sets the limit to exactly the package's size, so a body that reaches the limit
    // without passing it must succeed.
    struct Case {
        const char* path;
        std::uint64_t limit;   // 0: the default
        std::string expected;  // "ok" or the error text
        bool any_progress;
    } cases[] = {
        {"/huge", 0, "response body larger than the limit of 1 GiB for url (" + server.url("/huge") + ")", false},
        {"/announced", 10000,
         "response body larger than the limit of 10000 bytes for url (" + server.url("/announced") + ")", false},
        {"/growing", 10000,
         "response body larger than the limit of 10000 bytes for url (" + server.url("/growing") + ")", true},
        {"/fits", package.size(), "ok", true},
    };
    for (const auto& c : cases) {
        PendingUpdate update = update_for(c.path);
        // A limit of 0 leaves the transport as update_for made it, so the default applies.
        if (c.limit) update.transport.max_package_size = c.limit;
        auto recorded = download(update);
        EXPECT_EQ(recorded.result.ok() ? "ok" : recorded.result.error().text(), c.expected) << c.path;
        EXPECT_EQ(!recorded.events.empty(), c.any_progress) << c.path;
        EXPECT_LE(chunk_total(recorded.events), c.limit ? c.limit : k_default_max_package_size) << c.path;
        if (!recorded.result.ok()) {
            // A body refused for its size is never complete, so "finished" must not appear, unlike
            // with a wrong signature, where it comes before the error.
            EXPECT_TRUE(recorded.events.empty() || recorded.events.back() != "finished") << c.path;
        }
    }
}

// A feed may name its package anywhere. The check's credentials reach the package's server
// only on the feed's own origin; another port of the same host is another origin.
TEST_F(Download, TheChecksCredentialsReachOnlyTheFeedsOwnOrigin) {
    FeedServer elsewhere;
    const std::string package_file = (dir->path() / "out/package.tar.gz").string();
    // The first round names a package on the feed's own server, the second one on another server,
    // which differs only in its port. The feed itself comes from the same server in both rounds.
    for (FeedServer* package_server : {&server, &elsewhere}) {
        const bool same_origin = package_server == &server;
        const json feed = {{"version", "0.2.0"},
                           {"url", package_server->url("/package.tar.gz")},
                           {"signature", (*manifest)["signature"]}};
        server.set_routes(
            {{"/latest.json", {{"body", feed.dump()}}}, {"/package.tar.gz", {{"body_file", package_file}}}});
        elsewhere.set_routes({{"/package.tar.gz", {{"body_file", package_file}}}});
        CheckOptions options;
        options.endpoints = {*parse_url(server.url("/latest.json"))};
        // Lower than the feed's 0.2.0, so that the check offers an update at all.
        options.running_version = *Version::parse("0.1.4");
        options.pubkey = base64_encode(std::string_view(key->public_key_text));
        // Only the transport settings are taken from this update, so its path does not matter.
        options.transport = update_for("/unused").transport;
        // The headers are given to the check, not to the download. The pending update carries them
        // on, and the download below must decide which of them to send.
        options.headers.insert(*HeaderList::make_header("Authorization", "Bearer feed-token"));
        options.headers.insert(*HeaderList::make_header("Cookie", "session=feed"));
        options.headers.insert(*HeaderList::make_header("X-Channel", "beta"));
        auto checker = make_update_checker(options, Result<std::filesystem::path>("/opt/app/zenak-terminal"),
                                           PlatformValues{"linux", "x86_64", BundleType::App});
        ASSERT_TRUE(checker.ok()) << checker.error().text();
        auto pending = check_for_update(*checker);
        ASSERT_TRUE(pending.ok() && *pending) << (pending.ok() ? "no update" : pending.error().text());
        auto recorded = download(**pending);
        ASSERT_TRUE(recorded.result.ok()) << recorded.result.error().text();

        std::optional<json> request;
        // In the first round the same server has also answered the request for latest.json, so the
        // package's request is found by its path.
        for (const json& r : package_server->requests()) {
            if (r["path"] == "/package.tar.gz") request = r;
        }
        ASSERT_TRUE(request) << same_origin;
        const auto sent = [&](const char* name) { return !FeedServer::header_values(*request, name).empty(); };
        EXPECT_EQ(sent("Authorization"), same_origin) << same_origin;
        EXPECT_EQ(sent("Cookie"), same_origin) << same_origin;
        // An ordinary header goes to both servers. This shows that the credentials are held back
        // by name and that the other origin does not simply lose all headers.
        EXPECT_EQ(FeedServer::header_values(*request, "X-Channel"), std::vector<std::string>{"beta"}) << same_origin;
    }
}

// The signature guards the bytes, not the request: over plain http its headers and the
// transfer are anyone's on the way. Only a configuration that allows insecure transport takes it.
TEST_F(Download, APlainHttpPackageIsRefusedUnlessInsecureTransportIsConfigured) {
    FeedServer plain(test::FeedServerOptions{.plain = true});
    plain.set_routes({{"/p", {{"body_file", (dir->path() / "out/package.tar.gz").string()}}}});
    PendingUpdate update = update_for("/p");
    update.download_url = plain.url("/p");
    auto refused = download(update);
    ASSERT_FALSE(refused.result.ok());
    EXPECT_EQ(refused.result.error().text(),
              "The update's download URL must use a secure protocol like `https`: " + plain.url("/p"));
    // Neither progress nor a request: the URL is refused before anything is sent.
    EXPECT_TRUE(refused.events.empty());
    EXPECT_TRUE(plain.requests().empty());

    // The setting speaks of redirects, but it also admits a download URL that is plain http from
    // the start.
    update.transport.allow_insecure_redirects = true;
    auto allowed = download(update);
    EXPECT_TRUE(allowed.result.ok()) << allowed.result.error().text();
    // The server has seen one request in total, so it comes from the allowed download alone.
    EXPECT_EQ(plain.requests().size(), 1u);
}

// A hostile feed announces the largest package and trickles: the download holds memory for
// what arrived, not for what was announced, and ends once it is slower than the minimum rate
// or past its deadline, with the reason.
TEST_F(Download, ATricklingFeedHoldsLittleAndIsCutOff) {
    const std::string body(64, 'x');
    const std::vector<std::size_t> bytes_one_by_one(40, 1);
    // Both routes announce 1 GiB, which is exactly the default limit and so is not refused for its
    // size. The first sends a byte every 0.2 s, about 10 in the window of 2 s, far below 1000. The
    // second sends 1000 bytes every 0.2 s, about 10000 in the window, but needs some 8 s for its
    // 40 pieces and so runs into the deadline of 3 s.
    server.set_routes(
        {{"/trickle", {{"body", body}, {"length", "1073741824"}, {"chunks", bytes_one_by_one}, {"pause", 0.2}}},
         {"/steady",
          {{"body", std::string(40 * 1000, 'y')},
           {"length", "1073741824"},
           {"chunks", std::vector<std::size_t>(40, 1000)},
           {"pause", 0.2}}}});
    struct Case {
        const char* path;
        MinimumRate rate;
        std::chrono::milliseconds deadline;
        std::string reason;
    } cases[] = {
        {"/trickle",
         {1000, std::chrono::milliseconds(2000)},
         std::chrono::milliseconds(60'000),
         "fewer than 1000 bytes received in 2 s"},
        // Fast enough for the rate, never done in time.
        {"/steady",
         {1000, std::chrono::milliseconds(2000)},
         std::chrono::milliseconds(3000),
         "not finished within 3 s"},
    };
    for (const auto& c : cases) {
        PendingUpdate update = update_for(c.path);
        update.transport.minimum_download_rate = c.rate;
        update.transport.download_deadline = c.deadline;
        const auto recorded = download(update);
        ASSERT_FALSE(recorded.result.ok()) << c.path;
        EXPECT_EQ(recorded.result.error().text(), "request or response body error: " + c.reason) << c.path;
        EXPECT_EQ(recorded.events.front(), "started 1073741824") << c.path;
        // Above zero, so that the upper bound cannot hold merely because nothing was ever reported
        // as held. 2 MiB is a small part of the announced 1 GiB.
        EXPECT_GT(recorded.most_held, 0u) << c.path;
        EXPECT_LE(recorded.most_held, std::size_t{2} << 20) << c.path;
    }
}

TEST_F(Download, ABodyCutShortDropsTheBuffer) {
    // Announces more than it sends, then closes the connection.
    server.set_routes({{"/p", {{"body", "short"}, {"length", "100"}}}});
    // Five of the announced 100 bytes arrive. The result is the error and not the partial bytes,
    // and its text has no reason after it, unlike the cut-offs for rate and deadline.
    auto recorded = download(update_for("/p"));
    ASSERT_FALSE(recorded.result.ok());
    EXPECT_EQ(recorded.result.error().text(), "request or response body error");
    // The five bytes may or may not have been reported before the connection closed, so both are
    // accepted; "finished" is not.
    EXPECT_TRUE(recorded.events.empty() || recorded.events.back() != "finished");
}

}  // namespace
}  // namespace zenak
