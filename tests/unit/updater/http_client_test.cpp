/*
 * Runs http_get against local servers and judges it by the exact error text, the body received and
 * the requests the servers recorded. A test usually describes its routes as JSON, takes its
 * options from one shared baseline, changes the single option under test and reads the result
 * through fetch. Error texts tell the phases apart: a failure before the response head is an
 * "error sending request", a later one is a body error. Servers whose addresses appear in another
 * server's routes must exist before those routes are set. The timing tests rely on server stalls
 * that are many times longer than the client's limits.
 */
#include "support/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "updater/test_helpers.h"

namespace zenak {
namespace {

using nlohmann::json;
using test::FeedServer;

struct Fetched {
    TransferOutcome outcome;
    std::string body;
};

// Gives http_get two callbacks: one answers the response head with the same decision whatever the
// head says, the other appends every chunk to the result. Both capture by reference, which works
// because http_get reports its outcome as a return value, after the transfer is over.
Fetched fetch(const HttpClientOptions& options, const std::string& url, const HeaderList& headers = {},
              BodyDecision decision = BodyDecision::Read) {
    Fetched result;
    result.outcome = http_get(
        options, url, headers, [&](const ResponseHead&) { return decision; },
        [&](std::span<const std::uint8_t> chunk) { result.body.append(chunk.begin(), chunk.end()); });
    return result;
}

HttpClientOptions trusting_test_ca() {
    HttpClientOptions options;
    options.user_agent = "shell-plugin-updater/2.10.1";
    options.extra_ca_pem = test::test_pki().ca_pem;
    options.extra_ca_hosts = {"127.0.0.1"};
    // An empty map is not the same as no map: with none set, the client reads the process
    // environment, and a proxy variable on the machine running the tests could then change the
    // results.
    options.environment = EnvironmentMap{};
    return options;
}

// "body" or the error text.
std::string outcome_of(const Fetched& fetched) {
    // One string for either result lets a table state what it expects in a single column, and a
    // mismatch shows the error text where a body was expected. A partial body is left out once
    // there is an error.
    return fetched.outcome.error ? fetched.outcome.error->text() : fetched.body;
}

// Follows the usual "error sending request for url (...)" text when an extra CA is configured but
// the host is not on its list. With no extra CA at all the plain text stands alone, as the test
// with the cleared PEM expects.
const std::string k_not_trusted =
    ": the server certificate is not trusted by the system store, and the extra CA is not trusted for this host";

// GoogleTest builds a new fixture for each test, so the server starts with no recorded requests
// and indexes into requests() count from the test's own first transfer.
class HttpClient : public ::testing::Test {
protected:
    FeedServer server;
};

TEST_F(HttpClient, FetchesOverVerifiedTlsWithHeadersAsGiven) {
    server.set_routes({{"/a", {{"status", 200}, {"body", "hello"}, {"headers", {{"X-Reply", "1"}}}}}});
    // The same name is appended twice, and one value is empty, to show that the list neither
    // merges, reorders nor drops headers on the way out. make_header's result is dereferenced
    // unchecked, so names and values used here must be ones it accepts.
    HeaderList headers;
    headers.append(*HeaderList::make_header("X-Channel", "beta"));
    headers.append(*HeaderList::make_header("X-Channel", "stable"));
    headers.append(*HeaderList::make_header("X-Empty", ""));
    auto fetched = fetch(trusting_test_ca(), server.url("/a"), headers);
    // The streamed message is evaluated only when the assertion fails, so the error is
    // dereferenced only when there is one.
    ASSERT_FALSE(fetched.outcome.error) << fetched.outcome.error->text();
    ASSERT_TRUE(fetched.outcome.head);
    EXPECT_EQ(fetched.outcome.head->status, 200);
    // The server sent "X-Reply"; asking in lower case checks that names are matched without regard
    // to case.
    EXPECT_TRUE(fetched.outcome.head->headers.contains("x-reply"));
    EXPECT_EQ(fetched.body, "hello");

    auto request = server.requests().at(0);
    EXPECT_EQ(FeedServer::header_values(request, "User-Agent"),
              std::vector<std::string>{"shell-plugin-updater/2.10.1"});
    EXPECT_EQ(FeedServer::header_values(request, "X-Channel"), (std::vector<std::string>{"beta", "stable"}));
    // One empty string means the header arrived once with an empty value; an empty vector would
    // mean it was dropped.
    EXPECT_EQ(FeedServer::header_values(request, "X-Empty"), std::vector<std::string>{""});
}

TEST_F(HttpClient, UntrustedCertificateIsASendErrorUnlessAccepted) {
    server.set_routes({{"/a", {{"status", 200}, {"body", "x"}}}});
    HttpClientOptions options = trusting_test_ca();
    // The host list stays filled but there is no longer a CA for it to apply to, so the server's
    // certificate has no accepted issuer.
    options.extra_ca_pem.clear();
    auto refused = fetch(options, server.url("/a"));
    ASSERT_TRUE(refused.outcome.error);
    EXPECT_EQ(refused.outcome.error->text(), "error sending request for url (" + server.url("/a") + ")");
    // The handshake fails before any response, so there is no head to report.
    EXPECT_FALSE(refused.outcome.head);

    // Nothing else changes between the two transfers, so the flag alone accounts for the different
    // result.
    options.accept_invalid_certs = true;
    auto accepted = fetch(options, server.url("/a"));
    EXPECT_FALSE(accepted.outcome.error);
    EXPECT_EQ(accepted.body, "x");
}

TEST_F(HttpClient, HostNameCheckCanBeSwitchedOffOnItsOwn) {
    server.set_routes({{"/a", {{"status", 200}, {"body", "x"}}}});
    // The certificate names 127.0.0.1 only; "localhost" reaches the same server.
    std::string by_name = "https://localhost:" + std::to_string(server.port()) + "/a";
    HttpClientOptions options = trusting_test_ca();
    // Without this the transfer would already fail on the CA not applying to "localhost", and the
    // name check would never be the cause. The expected text has no suffix about the extra CA for
    // the same reason.
    options.extra_ca_hosts = {"localhost"};
    auto refused = fetch(options, by_name);
    ASSERT_TRUE(refused.outcome.error);
    EXPECT_EQ(refused.outcome.error->text(), "error sending request for url (" + by_name + ")");

    // accept_invalid_certs is left as it was, so the certificate must still chain to the test CA
    // here.
    options.accept_invalid_hostnames = true;
    auto accepted = fetch(options, by_name);
    EXPECT_FALSE(accepted.outcome.error);
    EXPECT_EQ(accepted.body, "x");
}

TEST_F(HttpClient, ConnectionRefusedIsASendError) {
    // With nothing listening on the port, the loopback interface refuses the connection at once,
    // so no time limit plays a part.
    std::string url = "https://127.0.0.1:" + std::to_string(test::unused_port()) + "/x";
    auto fetched = fetch(trusting_test_ca(), url);
    ASSERT_TRUE(fetched.outcome.error);
    EXPECT_EQ(fetched.outcome.error->text(), "error sending request for url (" + url + ")");
}

TEST_F(HttpClient, FollowsTenRedirectsButNotEleven) {
    json routes = json::object();
    // Builds the chain /r0 to /r1 and so on up to /r10 to /r11, where /r11 answers 200. Entering
    // at /r1 passes through /r1 to /r10, ten redirects; entering at /r0 adds one more and makes
    // eleven.
    for (int i = 0; i < 11; ++i) {
        routes["/r" + std::to_string(i)] = {{"status", 302}, {"headers", {{"Location", "/r" + std::to_string(i + 1)}}}};
    }
    routes["/r11"] = {{"status", 200}, {"body", "end"}};
    server.set_routes(routes);
    auto ten = fetch(trusting_test_ca(), server.url("/r1"));
    ASSERT_FALSE(ten.outcome.error) << ten.outcome.error->text();
    EXPECT_EQ(ten.body, "end");

    auto eleven = fetch(trusting_test_ca(), server.url("/r0"));
    ASSERT_TRUE(eleven.outcome.error);
    // rfind with position 0 is a "starts with" test. Only the beginning is compared, so this test
    // does not settle which url of the chain the message names.
    EXPECT_EQ(eleven.outcome.error->text().rfind("error following redirect for url (", 0), 0u)
        << eleven.outcome.error->text();
}

TEST_F(HttpClient, SkippingTheBodyIsNotAFailure) {
    server.set_routes({{"/gone", {{"status", 404}, {"body", std::string(100000, 'x')}}}});
    // The 404 body of 100000 bytes is there to be ignored: Skip ends the transfer after the head,
    // which must count as success, and the chunk callback must receive nothing.
    auto fetched = fetch(trusting_test_ca(), server.url("/gone"), {}, BodyDecision::Skip);
    EXPECT_FALSE(fetched.outcome.error);
    ASSERT_TRUE(fetched.outcome.head);
    EXPECT_EQ(fetched.outcome.head->status, 404);
    EXPECT_TRUE(fetched.body.empty());
}

TEST_F(HttpClient, TimeoutBeforeTheHeadIsASendErrorAfterItABodyError) {
    // The budget must cover a TLS handshake on a loaded machine, and the server's stalls must
    // outlast it by far, or the case turns on the scheduler rather than on the client.
    server.set_routes({{"/late", {{"status", 200}, {"delay", 10}, {"body", "x"}}},
                       {"/slow", {{"status", 200}, {"body", "abcdef"}, {"chunks", {1}}, {"pause", 10}}}});
    HttpClientOptions options = trusting_test_ca();
    options.timeout = std::chrono::milliseconds(3000);
    // The server waits 10 s before it answers while the whole transfer may take 3 s, so the time
    // runs out with no head received.
    auto late = fetch(options, server.url("/late"));
    ASSERT_TRUE(late.outcome.error);
    EXPECT_EQ(late.outcome.error->text(), "error sending request for url (" + server.url("/late") + ")");

    // Here the head and one byte arrive, then the server pauses for 10 s, so the same 3 s limit
    // now falls into the body. Neither text gives a reason, unlike the idle limit's.
    auto slow = fetch(options, server.url("/slow"));
    ASSERT_TRUE(slow.outcome.error);
    EXPECT_TRUE(slow.outcome.head);
    EXPECT_EQ(slow.outcome.error->text(), "request or response body error");
}

// A peer that stops sending fails the transfer at the idle limit, with no page timeout given;
// one that keeps sending, however slowly, does not.
TEST_F(HttpClient, NothingReceivedForTheIdleLimitFailsWithItsReason) {
    // "/trickles" sends its first five bytes one at a time with 0.6 s between them. The four gaps
    // among them alone make 2.4 s, more than the 2 s limit, while no single gap comes near it; a
    // limit that measured the whole transfer would fail here.
    server.set_routes(
        {{"/late", {{"status", 200}, {"delay", 30}, {"body", "x"}}},
         {"/stops", {{"status", 200}, {"body", "abcdef"}, {"chunks", {1}}, {"pause", 30}}},
         {"/trickles", {{"status", 200}, {"body", "abcdef"}, {"chunks", {1, 1, 1, 1, 1}}, {"pause", 0.6}}}});
    HttpClientOptions options = trusting_test_ca();
    // The page timeout is left unset so that a failure can only come from the idle limit.
    options.idle_timeout = std::chrono::milliseconds(2000);
    struct Case {
        std::string path;
        std::string expected;  // the error text, or the body
        // Shows the phase in which the limit struck: no head for a server that never answers, a
        // head for one that stops in the middle of the body.
        bool head;
    };
    const Case cases[] = {
        {"/late", "error sending request for url (" + server.url("/late") + "): no data received for 2 s", false},
        {"/stops", "request or response body error: no data received for 2 s", true},
        {"/trickles", "abcdef", true},
    };
    for (const Case& c : cases) {
        auto fetched = fetch(options, server.url(c.path));
        EXPECT_EQ(outcome_of(fetched), c.expected) << c.path;
        EXPECT_EQ(fetched.outcome.head.has_value(), c.head) << c.path;
    }
}

// Accepts connections (the kernel does) and never says a word: a TLS handshake never ends.
class SilentListener {
public:
    // The port is left at zero by the value-initialised address, so the kernel picks a free one
    // and getsockname reads it back for url().
    SilentListener() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The kernel completes TCP connections for a listening socket without accept being called.
        // The client therefore gets as far as sending its side of the TLS handshake and then
        // waits.
        listen(m_fd, 16);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    // Closing the socket resets connections still waiting in its queue, so the listener has to
    // outlive the transfers made to it.
    ~SilentListener() { close(m_fd); }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/x"; }

private:
    int m_fd = -1;
    // In host byte order, as url() prints it.
    int m_port = 0;
};

TEST_F(HttpClient, AConnectionNotMadeInTimeFailsAtTheConnectLimitUnlessThePageLimitIsFirst) {
    SilentListener silent;
    struct Case {
        std::optional<std::chrono::milliseconds> page_timeout;
        std::string reason;
    };
    // With no page limit the connect limit of 800 ms ends the attempt and says so. A page limit of
    // 300 ms is reached first, and its text carries no reason. An unfinished TLS handshake counts
    // as no connection made.
    const Case cases[] = {
        {std::nullopt, ": no connection made within 800 ms"},
        {std::chrono::milliseconds(300), ""},
    };
    for (const Case& c : cases) {
        HttpClientOptions options = trusting_test_ca();
        options.connect_timeout = std::chrono::milliseconds(800);
        options.timeout = c.page_timeout;
        auto fetched = fetch(options, silent.url());
        EXPECT_EQ(outcome_of(fetched), "error sending request for url (" + silent.url() + ")" + c.reason);
    }
}

TEST_F(HttpClient, RaisingTheCancelFlagEndsATransferBeforeOrAfterTheHead) {
    server.set_routes({{"/late", {{"status", 200}, {"delay", 30}, {"body", "x"}}},
                       {"/stops", {{"status", 200}, {"body", "abcdef"}, {"chunks", {1}}, {"pause", 30}}}});
    struct Case {
        std::string path;
        bool raise_at_head;  // else once the server has the request
        std::string expected;
    };
    const Case cases[] = {
        {"/late", false, "error sending request for url (" + server.url("/late") + "): the transfer was cancelled"},
        {"/stops", true, "request or response body error: the transfer was cancelled"},
    };
    for (const Case& c : cases) {
        // The flag is shared by the client, the raising thread and the head callback, so it is
        // atomic and held by shared ownership. Each round gets a new one, since a raised flag
        // would cancel the next transfer too.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        HttpClientOptions options = trusting_test_ca();
        options.cancel = cancel;
        // Counted before the transfer starts, because the server's record still holds the requests
        // of earlier rounds.
        const std::size_t requests_before = server.requests().size();
        // For a case that raises the flag in the head callback this thread returns at once, so
        // that both kinds of case can share the same join.
        std::thread raiser([&] {
            if (c.raise_at_head) return;
            // A recorded request proves that the client has sent it and is now waiting out the 30
            // s delay. Raising the flag earlier could end the transfer before it had connected.
            while (server.requests().size() == requests_before)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            cancel->store(true);
        });
        TransferOutcome outcome = http_get(
            options, server.url(c.path), {},
            [&](const ResponseHead&) {
                // The callback still asks for the body, so the cancellation has to be noticed
                // while the body is being read.
                if (c.raise_at_head) cancel->store(true);
                return BodyDecision::Read;
            },
            [](std::span<const std::uint8_t>) {});
        // Must come before the assertions: a failed ASSERT returns from the test, and destroying a
        // thread that was not joined terminates the whole program.
        raiser.join();
        ASSERT_TRUE(outcome.error) << c.path;
        EXPECT_EQ(outcome.error->text(), c.expected);
    }
}

TEST_F(HttpClient, UnusableExplicitProxyIsABuilderError) {
    HttpClientOptions options = trusting_test_ca();
    options.proxy.url = "ftp://proxy:21";
    auto fetched = fetch(options, server.url("/a"));
    ASSERT_TRUE(fetched.outcome.error);
    EXPECT_EQ(fetched.outcome.error->text(), "builder error");
    // The empty record shows that the client did not fall back to a direct connection when it
    // could not use the proxy it was given.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, EnvironmentProxyIsUsedAndNoProxyBypassesIt) {
    server.set_routes({{"/a", {{"status", 200}, {"body", "direct"}}}});
    HttpClientOptions options = trusting_test_ca();
    // No proxy listens on this port, so a failed transfer is the sign that the client tried the
    // proxy, and a successful one that it went direct.
    std::string dead_proxy = "http://127.0.0.1:" + std::to_string(test::unused_port());
    options.environment = EnvironmentMap{{"HTTPS_PROXY", dead_proxy}};
    auto through_proxy = fetch(options, server.url("/a"));
    EXPECT_TRUE(through_proxy.outcome.error);

    options.environment = EnvironmentMap{{"HTTPS_PROXY", dead_proxy}, {"NO_PROXY", "127.0.0.1"}};
    auto bypassed = fetch(options, server.url("/a"));
    EXPECT_FALSE(bypassed.outcome.error);
    EXPECT_EQ(bypassed.body, "direct");

    options.environment = EnvironmentMap{{"HTTPS_PROXY", dead_proxy}};
    // The variable is still set and NO_PROXY is gone, so the option alone must turn the
    // environment's proxy off.
    options.proxy.no_proxy = true;
    auto disabled = fetch(options, server.url("/a"));
    EXPECT_FALSE(disabled.outcome.error);
}

TEST_F(HttpClient, TheExtraCaIsTrustedOnlyForItsHostsAlsoAfterARedirect) {
    // A second loopback address is another host to the client although the same machine answers,
    // which makes a cross-host redirect possible without a network.
    FeedServer other({.bind = "127.0.0.2"});
    other.set_routes({{"/b", {{"status", 200}, {"body", "other"}}}});
    server.set_routes({{"/a", {{"status", 200}, {"body", "first"}}},
                       {"/to-other", {{"status", 302}, {"headers", {{"Location", other.url("/b")}}}}}});
    // Names the redirect's target, not the url first asked for: the failure belongs to the hop
    // that was refused.
    const std::string refused_other = "error sending request for url (" + other.url("/b") + ")" + k_not_trusted;
    struct Case {
        std::string url;
        std::vector<std::string> hosts;
        std::string expected;
    } cases[] = {
        {server.url("/a"), {"127.0.0.1"}, "first"},
        {other.url("/b"), {"127.0.0.1"}, refused_other},
        {server.url("/to-other"), {"127.0.0.1"}, refused_other},
        {server.url("/to-other"), {"127.0.0.1", "127.0.0.2"}, "other"},
        {server.url("/a"), {"127.0.0.2"}, "error sending request for url (" + server.url("/a") + ")" + k_not_trusted},
        {server.url("/a"), {}, "error sending request for url (" + server.url("/a") + ")" + k_not_trusted},
    };
    // The two rows for "/to-other" differ only in the host list, which shows that the CA's hosts
    // are checked again for the redirect's target. An empty list means that the CA applies to no
    // host, not to every host.
    for (const auto& c : cases) {
        HttpClientOptions options = trusting_test_ca();
        options.extra_ca_hosts = c.hosts;
        EXPECT_EQ(outcome_of(fetch(options, c.url)), c.expected) << c.url << " with " << c.hosts.size() << " hosts";
    }
}

TEST_F(HttpClient, RedirectsLeaveHttpsOnlyWhereInsecureTransportIsAllowed) {
    // The two servers redirect to each other, so both must be running, with their ports known,
    // before either gets its routes.
    FeedServer plain({.plain = true});
    plain.set_routes({{"/p", {{"status", 200}, {"body", "plain"}}},
                      {"/up", {{"status", 301}, {"headers", {{"Location", server.url("/a")}}}}}});
    server.set_routes({{"/a", {{"status", 200}, {"body", "secure"}}},
                       {"/down", {{"status", 307}, {"headers", {{"Location", plain.url("/p")}}}}},
                       {"/round", {{"status", 302}, {"headers", {{"Location", plain.url("/up")}}}}},
                       {"/ftp", {{"status", 302}, {"headers", {{"Location", "ftp://127.0.0.1/x"}}}}}});
    // The first url is the one that answered with the redirect; the one in the inner parentheses
    // is the target that was never contacted.
    const std::string down_refused = "error following redirect for url (" + server.url("/down") +
                                     "): a redirect from https to http (" + plain.url("/p") + ") is refused";
    struct Case {
        std::string url;
        bool allow_insecure;
        std::string expected;
    } cases[] = {
        {server.url("/down"), false, down_refused},
        {server.url("/round"), false,
         "error following redirect for url (" + server.url("/round") + "): a redirect from https to http (" +
             plain.url("/up") + ") is refused"},
        {server.url("/down"), true, "plain"},
        {server.url("/round"), true, "secure"},
        {plain.url("/up"), false, "secure"},
        {server.url("/ftp"), true, "error following redirect for url (" + server.url("/ftp") + ")"},
    };
    // "/round" goes from https to http and back, and is refused at its first step even though it
    // would end on https. A transfer that starts on http may move up to https without permission,
    // and ftp is refused even with it.
    for (const auto& c : cases) {
        HttpClientOptions options = trusting_test_ca();
        options.allow_insecure_redirects = c.allow_insecure;
        EXPECT_EQ(outcome_of(fetch(options, c.url)), c.expected) << c.url << " insecure " << c.allow_insecure;
    }
    // The refused hop was never requested.
    size_t plain_p = 0;
    // Of the six rows only "/down" with insecure redirects allowed may reach "/p"; the "/round"
    // rows and the direct one use "/up". A count of 2 would mean that the refused redirect had
    // been requested all the same.
    for (const auto& request : plain.requests()) plain_p += request["path"] == "/p";
    EXPECT_EQ(plain_p, 1u) << "only the allowed redirect reached the plain server";
}

TEST_F(HttpClient, CredentialsAreNotCarriedToAnotherOrigin) {
    FeedServer other({.bind = "127.0.0.2"});
    other.set_routes({{"/end", {{"status", 200}, {"body", "x"}}}});
    server.set_routes({{"/end", {{"status", 200}, {"body", "x"}}},
                       {"/same", {{"status", 302}, {"headers", {{"Location", "/end"}}}}},
                       {"/cross", {{"status", 302}, {"headers", {{"Location", other.url("/end")}}}}}});
    HeaderList headers;
    headers.append(*HeaderList::make_header("Authorization", "Bearer secret"));
    headers.append(*HeaderList::make_header("Cookie", "session=1"));
    headers.append(*HeaderList::make_header("X-Channel", "beta"));
    HttpClientOptions options = trusting_test_ca();
    // Both hosts must be accepted here, or the cross-origin transfer would end in the handshake
    // and say nothing about headers.
    options.extra_ca_hosts = {"127.0.0.1", "127.0.0.2"};
    ASSERT_EQ(outcome_of(fetch(options, server.url("/same"), headers)), "x");
    ASSERT_EQ(outcome_of(fetch(options, server.url("/cross"), headers)), "x");

    // The server's record is /same, /end, /cross in that order, so index 1 is the request made
    // after the redirect within the same origin.
    auto same = server.requests().at(1);
    ASSERT_EQ(same["path"], "/end");
    EXPECT_EQ(FeedServer::header_values(same, "Authorization"), std::vector<std::string>{"Bearer secret"});
    EXPECT_EQ(FeedServer::header_values(same, "Cookie"), std::vector<std::string>{"session=1"});
    auto cross = other.requests().at(0);
    EXPECT_TRUE(FeedServer::header_values(cross, "Authorization").empty());
    EXPECT_TRUE(FeedServer::header_values(cross, "Cookie").empty());
    // Only the credentials are held back; an ordinary header still follows the redirect to the
    // other origin.
    EXPECT_EQ(FeedServer::header_values(cross, "X-Channel"), std::vector<std::string>{"beta"});
}

TEST_F(HttpClient, ABodyAboveTheLimitFailsBeforeTheExcessIsHandedOver) {
    const std::string body(5000, 'b');
    // The body of 5000 bytes is above the limit of 4096 set below. "/announced" states its length,
    // so it can be refused before a byte is handed over. "/unannounced" does not, so its first
    // chunks get through until the limit would be passed. "/exact" has just the permitted size and
    // must succeed.
    server.set_routes(
        {{"/announced", {{"status", 200}, {"body", body}}},
         {"/unannounced", {{"status", 200}, {"body", body}, {"length", "none"}, {"chunks", {1000, 1000, 1000}}}},
         {"/exact", {{"status", 200}, {"body", std::string(4096, 'e')}, {"length", "none"}}},
         {"/missing", {{"status", 404}, {"body", body}}},
         {"/moved", {{"status", 302}, {"headers", {{"Location", "/announced"}}}}}});
    struct Case {
        const char* path;
        std::string expected;
        // An upper bound, not an exact count: how much of an unannounced body arrives before the
        // failure depends on how it is split into chunks.
        size_t most_handed_over;
    } cases[] = {
        {"/announced", "response body larger than the limit of 4 KiB for url (" + server.url("/announced") + ")", 0},
        {"/moved", "response body larger than the limit of 4 KiB for url (" + server.url("/announced") + ")", 0},
        {"/unannounced", "response body larger than the limit of 4 KiB for url (" + server.url("/unannounced") + ")",
         4096},
        {"/exact", std::string(4096, 'e'), 4096},
    };
    HttpClientOptions options = trusting_test_ca();
    options.max_body_size = 4096;
    for (const auto& c : cases) {
        auto fetched = fetch(options, server.url(c.path));
        EXPECT_EQ(fetched.outcome.error ? fetched.outcome.error->text() : fetched.body, c.expected) << c.path;
        EXPECT_LE(fetched.body.size(), c.most_handed_over) << c.path;
        if (fetched.outcome.error) {
            // The refusal comes after the head was received, so the head stays available and the
            // failure counts as one of the body, even where no body byte was handed over.
            EXPECT_TRUE(fetched.outcome.head) << c.path;
            EXPECT_EQ(fetched.outcome.failure, TransferFailure::Body) << c.path;
        }
    }
    // A body that is not read is not measured.
    auto skipped = fetch(options, server.url("/missing"), {}, BodyDecision::Skip);
    EXPECT_FALSE(skipped.outcome.error);
}

TEST_F(HttpClient, ANamedProxyIsUsedWhateverTheEnvironmentsNoProxySays) {
    server.set_routes({{"/a", {{"status", 200}, {"body", "through"}}}});
    const std::string target = "127.0.0.1:" + std::to_string(server.port());
    const std::vector<std::pair<std::string, std::string>> environments[] = {
        {{"NO_PROXY", "*"}},
        {{"no_proxy", "*"}},
        {{"NO_PROXY", "127.0.0.1"}, {"no_proxy", "127.0.0.1"}},
    };
    for (const auto& variables : environments) {
        // A new proxy for each round keeps its record to that round's single request.
        test::ConnectProxy proxy;
        // Must be in place before the transfer, which reads the process environment in this test;
        // it lasts until the end of the round.
        test::ScopedEnvironment environment(variables);
        HttpClientOptions options = trusting_test_ca();
        options.environment.reset();  // the process environment, as in the shell
        options.proxy.url = proxy.url();
        EXPECT_EQ(outcome_of(fetch(options, server.url("/a"))), "through") << variables[0].first;
        // The body alone would not prove the route, since a direct transfer returns the same text.
        // The single CONNECT line shows that the tunnel was opened through the named proxy.
        EXPECT_EQ(proxy.requests(), std::vector<std::string>{"CONNECT " + target + " HTTP/1.1"}) << variables[0].first;
    }
}

TEST(ReasonPhrase, KnownAndUnknownCodes) {
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(503), "Service Unavailable");
    // An unknown code gives no phrase rather than a made-up one.
    EXPECT_EQ(reason_phrase(299), "");
}

}  // namespace
}  // namespace zenak
