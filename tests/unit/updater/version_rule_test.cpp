// Which offered versions the install mode puts in place of the installed one.
#include "updater/version_rule.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

TEST(VersionRule, OnlyNewerVersionsUnlessDowngradesWereAllowed) {
    const struct {
        const char* installed;
        const char* offered;
        bool refused_passes;  // with Downgrades::Refused; Allowed passes every case
    } cases[] = {
        {"0.1.4", "0.1.5", true},
        {"0.1.4", "0.2.0", true},
        {"0.9.9", "0.10.0", true},  // numbers, not text
        {"1.0.0-beta.2", "1.0.0", true},
        {"1.0.0-beta.2", "1.0.0-beta.10", true},
        {"0.1.4", "0.1.4", false},  // the installed version again
        {"0.1.4", "0.1.3", false},
        {"0.10.0", "0.9.9", false},
        {"1.0.0", "1.0.0-rc.1", false},
        {"", "0.1.5", false},  // the installed bundle declares no version
        {"not a version", "0.1.5", false},
        {"0.1.4", "v0.1.5", false},  // the offered version as the check wrote it has no "v"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " -> " + c.offered);
        auto refused = check_version_rule(c.installed, c.offered, Downgrades::Refused);
        EXPECT_EQ(refused.ok(), c.refused_passes);
        if (!refused.ok()) {
            EXPECT_NE(refused.error().text().find(c.offered), std::string::npos) << refused.error().text();
            EXPECT_NE(refused.error().text().find("downgrades were not allowed"), std::string::npos);
        }
        EXPECT_TRUE(check_version_rule(c.installed, c.offered, Downgrades::Allowed).ok());
    }
    EXPECT_EQ(check_version_rule("0.1.4", "0.1.3", Downgrades::Refused).error().text(),
              "Refusing the update: version 0.1.3 is not newer than the installed 0.1.4, and downgrades were not "
              "allowed");
}

}  // namespace
}  // namespace zenak
