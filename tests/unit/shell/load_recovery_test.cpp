// The offline page and its retries, for a web terminal that cannot be loaded.
#include "shell/load_recovery.h"

#include <gtest/gtest.h>

#include "shell/fake_platform.h"
#include "support/url.h"

namespace zenak::shell {
namespace {

using platform::LoadFailure;
using platform::LoadFailureKind;
using std::chrono::seconds;

constexpr const char* k_terminal = "https://terminal.zenak.cloud/";

TEST(OfflineSentence, SaysWhatFailedInOneSentence) {
    const struct {
        LoadFailure failure;
        const char* sentence;
    } cases[] = {
        {{LoadFailureKind::NoNetwork, 0, "ignored"}, "This computer is not connected to a network."},
        {{LoadFailureKind::NameNotResolved, 0, {}}, "The address terminal.zenak.cloud could not be found."},
        {{LoadFailureKind::ConnectionRefused, 0, {}}, "terminal.zenak.cloud is not answering."},
        {{LoadFailureKind::Untrusted, 0, {}},
         "The connection to terminal.zenak.cloud is not secure: its certificate is not trusted."},
        {{LoadFailureKind::Unavailable, 503, {}}, "terminal.zenak.cloud is not available right now (HTTP 503)."},
        {{LoadFailureKind::Other, 0, "Connection reset by peer. "},
         "terminal.zenak.cloud could not be reached: Connection reset by peer."},
        {{LoadFailureKind::Other, 0, {}}, "terminal.zenak.cloud could not be reached."},
    };
    for (const auto& c : cases) { EXPECT_EQ(offline_sentence(c.failure, "terminal.zenak.cloud"), c.sentence); }
}

TEST(RetryDelay, GrowsThenStaysAtAMinute) {
    std::vector<long long> delays;
    for (unsigned attempt = 1; attempt <= 8; ++attempt) delays.push_back(retry_delay(attempt).count());
    EXPECT_EQ(delays, (std::vector<long long>{2, 4, 8, 16, 30, 60, 60, 60}));
}

TEST(UnavailableStatus, OnlyGatewayAndServiceFailures) {
    for (int status : {502, 503, 504}) EXPECT_TRUE(is_unavailable_status(status)) << status;
    for (int status : {200, 404, 500, 501, 505}) EXPECT_FALSE(is_unavailable_status(status)) << status;
}

// The page reads its three values back from the query: nothing in the sentence or the address
// can add a parameter or end one early.
TEST(LoadFailures, OnlyRealFailuresOfTheHomeOriginAreReported) {
    using K = LoadFailureKind;
    struct Case {
        const char* what;
        bool home;
        LoadError error;
        bool network;
        std::optional<K> reported;
    };
    const Case cases[] = {
        {"refused", true, LoadError::ConnectionRefused, true, K::ConnectionRefused},
        {"unresolved", true, LoadError::NameNotResolved, true, K::NameNotResolved},
        {"tls", true, LoadError::Tls, true, K::Untrusted},
        {"other", true, LoadError::Other, true, K::Other},
        {"offline wins", true, LoadError::NameNotResolved, false, K::NoNetwork},
        {"offline, refused", true, LoadError::ConnectionRefused, false, K::NoNetwork},
        {"cancelled", true, LoadError::Cancelled, true, std::nullopt},
        {"cancelled offline", true, LoadError::Cancelled, false, std::nullopt},
        {"refused by the shell's policy", true, LoadError::PolicyRefused, true, std::nullopt},
        {"another site", false, LoadError::ConnectionRefused, true, std::nullopt},
        {"another site offline", false, LoadError::Other, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto failure = load_failure_to_report(c.home, c.error, c.network, "engine text");
        ASSERT_EQ(failure.has_value(), c.reported.has_value()) << c.what;
        if (!failure) continue;
        EXPECT_EQ(failure->kind, *c.reported) << c.what;
        EXPECT_EQ(failure->detail, "engine text") << c.what;
        EXPECT_EQ(failure->http_status, 0) << c.what;
    }
}

TEST(OfflinePageUrl, CarriesItsValuesIntact) {
    const std::string sentence = "a & b = c?d#e";
    const std::string failed = "https://terminal.zenak.cloud/x?y=1&z=2#w";
    auto url = parse_url(offline_page_url(sentence, seconds(8), failed));
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->get_protocol(), "shell:");
    EXPECT_EQ(url->get_pathname(), "/offline.html");
    EXPECT_EQ(url->get_hash(), "");
    std::map<std::string, std::string> values;
    std::string search = url->get_search().substr(1);
    for (std::size_t start = 0; start <= search.size();) {
        const std::size_t end = std::min(search.find('&', start), search.size());
        const std::string pair = search.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        values[pair.substr(0, equals)] = percent_decode(pair.substr(equals + 1));
        start = end + 1;
    }
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"reason", sentence}, {"retry", "8"}, {"url", failed}}));
}

class Recovery : public ::testing::Test {
protected:
    Recovery() { platform.windows["main"] = true; }

    void fail(LoadFailure failure = {LoadFailureKind::ConnectionRefused, 0, {}}) {
        ::testing::internal::CaptureStderr();
        recovery.on_load_failed("main", k_terminal, failure);
        lines += ::testing::internal::GetCapturedStderr();
    }

    testing::FakePlatform platform;
    LoadRecovery recovery{platform};
    std::string lines;
};

TEST_F(Recovery, ShowsTheOfflinePageAndTriesAgainWithGrowingPauses) {
    fail();
    ASSERT_EQ(platform.loads.size(), 1u);
    EXPECT_EQ(platform.loads[0], offline_page_url("terminal.zenak.cloud is not answering.", seconds(2), k_terminal));
    ASSERT_EQ(platform.timers.size(), 1u);
    EXPECT_EQ(platform.timers[0].delay, seconds(2));

    // The offline page itself coming up does not end the retries.
    recovery.on_load_started("main", platform.loads[0]);
    platform.run_timers();
    EXPECT_EQ(platform.loads.back(), k_terminal);

    fail();
    ASSERT_EQ(platform.timers.size(), 1u);
    EXPECT_EQ(platform.timers[0].delay, seconds(4));
    EXPECT_EQ(
        lines,
        "could not load https://terminal.zenak.cloud/: terminal.zenak.cloud is not answering. Trying again in 2 s.\n"
        "could not load https://terminal.zenak.cloud/: terminal.zenak.cloud is not answering. Trying again in 4 s.\n");
}

TEST_F(Recovery, ThePageComingUpEndsTheRetries) {
    fail();
    fail();
    recovery.on_load_started("main", k_terminal);
    const std::size_t loads = platform.loads.size();
    platform.run_timers();
    recovery.on_network_available();
    EXPECT_EQ(platform.loads.size(), loads);
    // A later failure starts from the first pause again.
    fail();
    EXPECT_EQ(platform.timers.back().delay, seconds(2));
}

TEST_F(Recovery, TheNetworkComingBackTriesAtOnceAndVoidsThePlannedTry) {
    fail();
    recovery.on_network_available();
    EXPECT_EQ(platform.loads.back(), k_terminal);
    const std::size_t loads = platform.loads.size();
    platform.run_timers();
    EXPECT_EQ(platform.loads.size(), loads);
}

TEST_F(Recovery, AGoneWebViewIsForgotten) {
    fail();
    recovery.forget("main");
    const std::size_t loads = platform.loads.size();
    platform.run_timers();
    recovery.on_network_available();
    EXPECT_EQ(platform.loads.size(), loads);
}

}  // namespace
}  // namespace zenak::shell
