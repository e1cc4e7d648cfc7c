// Origin kind: the three rules that make a call local.
#include <gtest/gtest.h>

#include "access/local_origin.h"

namespace zenak::testing {
namespace {

struct OriginCase {
    std::string url;
    std::string base;
    std::vector<std::string> schemes;
    OriginKind expected;
};

TEST(OriginKind, ThreeLocalRulesElseRemote) {
    const std::string asset = "shell://localhost";
    const OriginCase cases[] = {
        {"shell://localhost/index.html", asset, {}, OriginKind::local},
        {"shell://localhost:8080/", asset, {}, OriginKind::local},  // scheme and domain suffice
        {"shell://other/", asset, {}, OriginKind::remote},
        {"https://terminal.zenak.cloud/", asset, {}, OriginKind::remote},
        {"http://localhost:1420/x?y", "http://localhost:1420/", {}, OriginKind::local},
        {"http://localhost:1421/", "http://localhost:1420/", {}, OriginKind::remote},
        {"https://localhost:1420/", "http://localhost:1420/", {}, OriginKind::remote},
        {"app://anything/", asset, {"app"}, OriginKind::local},
        {"nonsense", asset, {}, OriginKind::remote},
    };
    for (const auto& c : cases) {
        auto origin = classify_origin(c.url, {c.base, c.schemes});
        EXPECT_EQ(origin.kind(), c.expected) << c.url << " under " << c.base;
        if (c.expected == OriginKind::remote) { EXPECT_EQ(origin.url(), c.url); }
    }
}

}  // namespace
}  // namespace zenak::testing
