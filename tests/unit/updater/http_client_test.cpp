#include "support/http.h"

#include <gtest/gtest.h>

#include "updater/test_helpers.h"

namespace zenak {
namespace {

using nlohmann::json;
using test::FeedServer;

struct Fetched {
    TransferOutcome outcome;
    std::string body;
};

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
    options.environment = EnvironmentMap{};
    return options;
}

class HttpClient : public ::testing::Test {
protected:
    FeedServer server;
};

TEST_F(HttpClient, FetchesOverVerifiedTlsWithHeadersAsGiven) {
    server.set_routes({{"/a", {{"status", 200}, {"body", "hello"}, {"headers", {{"X-Reply", "1"}}}}}});
    HeaderList headers;
    headers.append(*HeaderList::make_header("X-Channel", "beta"));
    headers.append(*HeaderList::make_header("X-Channel", "stable"));
    headers.append(*HeaderList::make_header("X-Empty", ""));
    auto fetched = fetch(trusting_test_ca(), server.url("/a"), headers);
    ASSERT_FALSE(fetched.outcome.error) << fetched.outcome.error->text();
    ASSERT_TRUE(fetched.outcome.head);
    EXPECT_EQ(fetched.outcome.head->status, 200);
    EXPECT_TRUE(fetched.outcome.head->headers.contains("x-reply"));
    EXPECT_EQ(fetched.body, "hello");

    auto request = server.requests().at(0);
    EXPECT_EQ(FeedServer::header_values(request, "User-Agent"), std::vector<std::string>{"shell-plugin-updater/2.10.1"});
    EXPECT_EQ(FeedServer::header_values(request, "X-Channel"), (std::vector<std::string>{"beta", "stable"}));
    EXPECT_EQ(FeedServer::header_values(request, "X-Empty"), std::vector<std::string>{""});
}

TEST_F(HttpClient, UntrustedCertificateIsASendErrorUnlessAccepted) {
    server.set_routes({{"/a", {{"status", 200}, {"body", "x"}}}});
    HttpClientOptions options = trusting_test_ca();
    options.extra_ca_pem.clear();
    auto refused = fetch(options, server.url("/a"));
    ASSERT_TRUE(refused.outcome.error);
    EXPECT_EQ(refused.outcome.error->text(), "error sending request for url (" + server.url("/a") + ")");
    EXPECT_FALSE(refused.outcome.head);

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
    auto refused = fetch(options, by_name);
    ASSERT_TRUE(refused.outcome.error);
    EXPECT_EQ(refused.outcome.error->text(), "error sending request for url (" + by_name + ")");

    options.accept_invalid_hostnames = true;
    auto accepted = fetch(options, by_name);
    EXPECT_FALSE(accepted.outcome.error);
    EXPECT_EQ(accepted.body, "x");
}

TEST_F(HttpClient, ConnectionRefusedIsASendError) {
    std::string url = "https://127.0.0.1:" + std::to_string(test::unused_port()) + "/x";
    auto fetched = fetch(trusting_test_ca(), url);
    ASSERT_TRUE(fetched.outcome.error);
    EXPECT_EQ(fetched.outcome.error->text(), "error sending request for url (" + url + ")");
}

TEST_F(HttpClient, FollowsTenRedirectsButNotEleven) {
    json routes = json::object();
    for (int i = 0; i < 11; ++i) {
        routes["/r" + std::to_string(i)] = {{"status", 302},
                                            {"headers", {{"Location", "/r" + std::to_string(i + 1)}}}};
    }
    routes["/r11"] = {{"status", 200}, {"body", "end"}};
    server.set_routes(routes);
    auto ten = fetch(trusting_test_ca(), server.url("/r1"));
    ASSERT_FALSE(ten.outcome.error) << ten.outcome.error->text();
    EXPECT_EQ(ten.body, "end");

    auto eleven = fetch(trusting_test_ca(), server.url("/r0"));
    ASSERT_TRUE(eleven.outcome.error);
    EXPECT_EQ(eleven.outcome.error->text().rfind("error following redirect for url (", 0), 0u)
        << eleven.outcome.error->text();
}

TEST_F(HttpClient, SkippingTheBodyIsNotAFailure) {
    server.set_routes({{"/gone", {{"status", 404}, {"body", std::string(100000, 'x')}}}});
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
    auto late = fetch(options, server.url("/late"));
    ASSERT_TRUE(late.outcome.error);
    EXPECT_EQ(late.outcome.error->text(), "error sending request for url (" + server.url("/late") + ")");

    auto slow = fetch(options, server.url("/slow"));
    ASSERT_TRUE(slow.outcome.error);
    EXPECT_TRUE(slow.outcome.head);
    EXPECT_EQ(slow.outcome.error->text(), "request or response body error");
}

TEST_F(HttpClient, UnusableExplicitProxyIsABuilderError) {
    HttpClientOptions options = trusting_test_ca();
    options.proxy.url = "ftp://proxy:21";
    auto fetched = fetch(options, server.url("/a"));
    ASSERT_TRUE(fetched.outcome.error);
    EXPECT_EQ(fetched.outcome.error->text(), "builder error");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, EnvironmentProxyIsUsedAndNoProxyBypassesIt) {
    server.set_routes({{"/a", {{"status", 200}, {"body", "direct"}}}});
    HttpClientOptions options = trusting_test_ca();
    std::string dead_proxy = "http://127.0.0.1:" + std::to_string(test::unused_port());
    options.environment = EnvironmentMap{{"HTTPS_PROXY", dead_proxy}};
    auto through_proxy = fetch(options, server.url("/a"));
    EXPECT_TRUE(through_proxy.outcome.error);

    options.environment = EnvironmentMap{{"HTTPS_PROXY", dead_proxy}, {"NO_PROXY", "127.0.0.1"}};
    auto bypassed = fetch(options, server.url("/a"));
    EXPECT_FALSE(bypassed.outcome.error);
    EXPECT_EQ(bypassed.body, "direct");

    options.environment = EnvironmentMap{{"HTTPS_PROXY", dead_proxy}};
    options.proxy.no_proxy = true;
    auto disabled = fetch(options, server.url("/a"));
    EXPECT_FALSE(disabled.outcome.error);
}

TEST(ReasonPhrase, KnownAndUnknownCodes) {
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(503), "Service Unavailable");
    EXPECT_EQ(reason_phrase(299), "");
}

}  // namespace
}  // namespace zenak
