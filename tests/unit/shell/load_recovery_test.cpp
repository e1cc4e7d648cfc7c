// The offline page and its retries, for a web terminal that cannot be loaded.
#include "shell/load_recovery.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/fake_platform.h"
#include "support/url.h"

namespace zenak::shell {
namespace {

using platform::LoadFailure;
using platform::LoadFailureKind;
using std::chrono::seconds;

constexpr const char* k_terminal = "https://terminal.zenak.cloud/";

// Each kind uses only the parts of the failure it needs. The detail text appears for Other alone,
// with its trailing space and full stop removed so that the sentence does not end in two. The HTTP
// status appears for Unavailable alone.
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

// Attempts count from 1. The pause doubles up to 16 s, then goes to 30 rather than 32, and stays
// at 60 from the sixth attempt on.
TEST(RetryDelay, GrowsThenStaysAtAMinute) {
    std::vector<long long> delays;
    for (unsigned attempt = 1; attempt <= 8; ++attempt) delays.push_back(retry_delay(attempt).count());
    EXPECT_EQ(delays, (std::vector<long long>{2, 4, 8, 16, 30, 60, 60, 60}));
}

TEST(UnavailableStatus, OnlyGatewayAndServiceFailures) {
    for (int status : {502, 503, 504}) EXPECT_TRUE(is_unavailable_status(status)) << status;
    // 501 and 505 sit directly on either side of the accepted range, so they catch a bound that is
    // off by one.
    for (int status : {200, 404, 500, 501, 505}) EXPECT_FALSE(is_unavailable_status(status)) << status;
}

// The page reads its three values back from the query: nothing in the sentence or the address
// can add a parameter or end one early.
TEST(LoadFailures, OnlyRealFailuresOfTheHomeOriginAreReported) {
    using K = LoadFailureKind;
    // `home` says whether the failed load was for the home origin, `network` whether the computer
    // has a network. An empty `reported` means that the failure must be passed over in silence.
    struct Case {
        const char* what;
        bool home;
        LoadError error;
        bool network;
        std::optional<K> reported;
    };
    // The order of the checks shows in the combined cases. A missing network replaces the engine's
    // own error, so an unresolved name becomes NoNetwork. Being another site or a cancelled load
    // comes before that and gives no report even when offline.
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
        // A fatal check, because the lines below dereference both values once `failure` is known
        // to be set.
        ASSERT_EQ(failure.has_value(), c.reported.has_value()) << c.what;
        if (!failure) continue;
        EXPECT_EQ(failure->kind, *c.reported) << c.what;
        EXPECT_EQ(failure->detail, "engine text") << c.what;
        EXPECT_EQ(failure->http_status, 0) << c.what;
    }
}

// The notice goes into the page's data block as JSON that reads back to the same texts, and no
// text can end the script element early; without a notice, or without the block, the page is
// served as built.
TEST(OfflinePageDocument, WritesTheNoticeIntoItsBlockOnly) {
    const std::string page = "<p>before</p>" + std::string(k_offline_notice_block) + "<p>after</p>";
    // Packs the texts that could break out of the block: a closing script tag in both the sentence
    // and the address, a comment opener, quotes, an ampersand and a non-ASCII letter.
    const OfflineNotice hostile{"a </script><script>alert(1)</script> & \"b\" <!-- é", seconds(8),
                                "https://terminal.zenak.cloud/x?y=1&z=</script>#w"};
    const std::string document = offline_page_document(page, hostile);
    const std::string open = R"(<script type="application/json" id="notice">)";
    // rfind() with position 0 can match only at the very start, which makes it a "starts with"
    // test.
    ASSERT_EQ(document.rfind("<p>before</p>" + open, 0), 0u) << document;
    const std::size_t body = document.find(open) + open.size();
    // Finds the first closing tag after the block opens. If a text had been written unescaped,
    // this would stop inside the sentence, and the comparison of the remaining document below
    // would fail.
    const std::size_t close = document.find("</script>", body);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(document.substr(close), "</script><p>after</p>") << "the block ends where it did";
    // Parsing brings back the original characters, so the texts must survive the escaping
    // unchanged. The pause arrives as the plain number 8, in seconds.
    const auto json = nlohmann::json::parse(document.substr(body, close - body));
    EXPECT_EQ(json, (nlohmann::json{{"reason", hostile.sentence}, {"retry", 8}, {"url", hostile.url}}));

    EXPECT_EQ(offline_page_document(page, std::nullopt), page);
    EXPECT_EQ(offline_page_document("<p>no block</p>", hostile), "<p>no block</p>");
}

class Recovery : public ::testing::Test {
protected:
    // The fake records loads only for labels it knows, so "main" has to exist before a failure can
    // show the offline page.
    Recovery() { platform.windows["main"] = true; }

    // Each failure prints a line to stderr. It is captured here to keep the test output quiet, and
    // appended to `lines` so that a test can check the messages of several failures together.
    void fail(LoadFailure failure = {LoadFailureKind::ConnectionRefused, 0, {}}) {
        ::testing::internal::CaptureStderr();
        recovery.on_load_failed("main", k_terminal, failure);
        lines += ::testing::internal::GetCapturedStderr();
    }

    testing::FakePlatform platform;
    LoadRecovery recovery{platform};
    std::string lines;
};

// Walks through two rounds. The first failure shows the offline page and plans a try in 2 s;
// running that timer loads the terminal again; the second failure, of another kind, counts as
// attempt two and plans 4 s.
TEST_F(Recovery, ShowsTheOfflinePageAndTriesAgainWithGrowingPauses) {
    fail();
    ASSERT_EQ(platform.loads.size(), 1u);
    // The address says nothing; what the page shows comes from the shell.
    EXPECT_EQ(platform.loads[0], k_offline_page);
    EXPECT_EQ(recovery.notice("main"),
              (OfflineNotice{"terminal.zenak.cloud is not answering.", seconds(2), std::string(k_terminal)}));
    // Notices are kept per label, so a web view that has not failed has none.
    EXPECT_EQ(recovery.notice("other"), std::nullopt);
    ASSERT_EQ(platform.timers.size(), 1u);
    EXPECT_EQ(platform.timers[0].delay, seconds(2));

    // The offline page itself coming up does not end the retries.
    recovery.on_load_started("main", platform.loads[0]);
    // Stands for the 2 s having passed. The planned try is still valid although a page, the
    // offline one, has started loading since.
    platform.run_timers();
    EXPECT_EQ(platform.loads.back(), k_terminal);

    fail({LoadFailureKind::Unavailable, 503, {}});
    ASSERT_EQ(platform.timers.size(), 1u);
    EXPECT_EQ(platform.timers[0].delay, seconds(4));
    EXPECT_EQ(recovery.notice("main"), (OfflineNotice{"terminal.zenak.cloud is not available right now (HTTP 503).",
                                                      seconds(4), std::string(k_terminal)}));
    EXPECT_EQ(
        lines,
        "could not load https://terminal.zenak.cloud/: terminal.zenak.cloud is not answering. Trying again in 2 s.\n"
        "could not load https://terminal.zenak.cloud/: terminal.zenak.cloud is not available right now (HTTP 503). "
        "Trying again in 4 s.\n");
}

TEST_F(Recovery, ThePageComingUpEndsTheRetries) {
    fail();
    fail();
    // The same call with the terminal's address instead of the offline page's means success: it
    // drops the notice and the attempt count.
    recovery.on_load_started("main", k_terminal);
    EXPECT_EQ(recovery.notice("main"), std::nullopt) << "an offline page opened later has nothing to tell";
    const std::size_t loads = platform.loads.size();
    // The timers set by the two failures are still waiting in the fake and do run here. They must
    // notice that their try is no longer wanted, and so must the network report that follows.
    platform.run_timers();
    recovery.on_network_available();
    EXPECT_EQ(platform.loads.size(), loads);
    // A later failure starts from the first pause again.
    fail();
    // Had the count gone on, this third failure would have been given 8 s.
    EXPECT_EQ(platform.timers.back().delay, seconds(2));
}

// The immediate try replaces the planned one. The old timer still fires later and has to do
// nothing, or the page would be loaded twice.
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
    // Forgetting must also void the timer that the failure left behind, and a network report must
    // not bring the label back.
    recovery.forget("main");
    const std::size_t loads = platform.loads.size();
    platform.run_timers();
    recovery.on_network_available();
    EXPECT_EQ(platform.loads.size(), loads);
}

}  // namespace
}  // namespace zenak::shell
