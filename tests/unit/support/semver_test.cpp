/*
 * Checks semantic version parsing, writing and ordering through tables of texts. Valid texts are
 * split into their parts and must be written back unchanged; invalid ones must give an exact error
 * message. The ordering test parses every pair taken from ascending lists and compares the result
 * with the positions in the list. The parsed helper feeds the valid and ordering tables, while the
 * failure tests call Version directly to reach the error.
 */
#include "support/semver.h"

#include <gtest/gtest.h>

#include <vector>

namespace zenak {
namespace {

// Unwraps a version that is expected to be valid. gtest's ASSERT macros need a function returning
// void, so this uses EXPECT and the caller carries on after a failure.
Version parsed(std::string_view text) {
    auto v = Version::parse(text);
    EXPECT_TRUE(v.ok()) << text << ": " << v.error().text();
    // A failed parse gives a default Version, since dereferencing the failed result would not be
    // valid.
    return v.ok() ? *v : Version{};
}

TEST(Semver, ParsesEveryPartAndWritesTheSameTextBack) {
    struct Case {
        std::string_view text;
        std::uint64_t major, minor, patch;
        std::string_view pre, build;
    };
    // The first '-' after the patch number opens the pre-release part and later ones belong to it,
    // so 1.2.3----RC keeps three dashes. A '+' opens the build part, and a '-' after it is plain
    // text, as in 1.1.2+meta-valid. The identifier 00a may start with zeros because it is not
    // purely numeric. The last row is 2^64 - 1, the largest value the number fields hold.
    const Case cases[] = {
        {"0.1.4", 0, 1, 4, "", ""},
        {"10.20.30", 10, 20, 30, "", ""},
        {"1.1.2-prerelease+meta", 1, 1, 2, "prerelease", "meta"},
        {"1.1.2+meta-valid", 1, 1, 2, "", "meta-valid"},
        {"1.0.0-alpha.0valid", 1, 0, 0, "alpha.0valid", ""},
        {"1.0.0-0A.is.legal", 1, 0, 0, "0A.is.legal", ""},
        {"1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay", 1, 0, 0, "alpha-a.b-c-somethinglong",
         "build.1-aef.1-its-okay"},
        {"1.2.3----RC-SNAPSHOT.12.9.1--.12+788", 1, 2, 3, "---RC-SNAPSHOT.12.9.1--.12", "788"},
        {"1.0.0+0.build.1-rc.10000aaa-kk-0.1", 1, 0, 0, "", "0.build.1-rc.10000aaa-kk-0.1"},
        {"1.0.0-0", 1, 0, 0, "0", ""},
        {"1.0.0-00a", 1, 0, 0, "00a", ""},
        {"1.0.0+007", 1, 0, 0, "", "007"},  // build identifiers may have leading zeros
        {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Version v = parsed(c.text);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.patch, c.patch);
        EXPECT_EQ(v.pre, c.pre);
        EXPECT_EQ(v.build, c.build);
        // Writing back the exact input shows that nothing is normalised, such as the zeros in
        // build 007.
        EXPECT_EQ(v.to_string(), c.text);
    }
}

TEST(Semver, RejectsInvalidTextsSayingWhatIsWrong) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // "While parsing" means that nothing of the part had been read yet, as in 1.0.0-_, and "after"
    // means that at least one character had, as in 1.0.0-alpha_beta. A newline is shown as \x0A,
    // which keeps the message on one line. The value 18446744073709551616 is 2^64, one more than
    // fits.
    const Case cases[] = {
        {"", "empty string, expected a semver version"},
        {"1", "unexpected end of input after major version number, expected '.'"},
        {"1.2", "unexpected end of input after minor version number, expected '.'"},
        {"1.2.", "unexpected end of input while parsing patch version number"},
        {"1.2-SNAPSHOT", "unexpected character '-' after minor version number, expected '.'"},
        {"v1.2.3", "unexpected character 'v' while parsing major version number"},
        {" 1.2.3", "unexpected character ' ' while parsing major version number"},
        {"1.2.3 ", "unexpected character ' ' after patch version number"},
        {"1.2.3\n", "unexpected character '\\x0A' after patch version number"},
        {"1.2.3.DEV", "unexpected character '.' after patch version number"},
        {"-1.0.3-gamma+b7718", "unexpected character '-' while parsing major version number"},
        {"01.1.1", "invalid leading zero in major version number"},
        {"1.01.1", "invalid leading zero in minor version number"},
        {"1.1.01", "invalid leading zero in patch version number"},
        {"18446744073709551616.0.0", "value of major version number exceeds 18446744073709551615"},
        {"1.2.3-0123", "invalid leading zero in pre-release identifier"},
        {"1.2.3-alpha.0123", "invalid leading zero in pre-release identifier"},
        {"1.0.0-", "empty identifier segment in pre-release identifier"},
        {"1.0.0-alpha..1", "empty identifier segment in pre-release identifier"},
        {"1.0.0-alpha.", "empty identifier segment in pre-release identifier"},
        {"1.0.0-+meta", "empty identifier segment in pre-release identifier"},
        {"1.0.0-alpha_beta", "unexpected character '_' after pre-release identifier"},
        {"1.0.0-_", "unexpected character '_' while parsing pre-release identifier"},
        {"1.1.2+.123", "empty identifier segment in build metadata"},
        {"1.1.2+", "empty identifier segment in build metadata"},
        {"9.8.7+meta+meta", "unexpected character '+' after build metadata"},
        {"9.8.7-whatever+meta+meta", "unexpected character '+' after build metadata"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = Version::parse(c.text);
        ASSERT_FALSE(v.ok()) << v->to_string();
        EXPECT_EQ(v.error().text(), c.error);
    }
}

TEST(Semver, TaggedFormStripsEveryLeadingV) {
    EXPECT_EQ(Version::parse_tagged("v1.2.3")->to_string(), "1.2.3");
    EXPECT_EQ(Version::parse_tagged("vv1.2.3-rc.1")->to_string(), "1.2.3-rc.1");
    EXPECT_EQ(Version::parse_tagged("0.1.5")->to_string(), "0.1.5");
    // Only the lower-case letter is stripped, so 'V' reaches the number parser and is refused
    // there.
    EXPECT_EQ(Version::parse_tagged("V1.2.3").error().text(),
              "unexpected character 'V' while parsing major version number");
    // Stripping leaves nothing, which gives the same error as an empty input.
    EXPECT_EQ(Version::parse_tagged("vvv").error().text(), "empty string, expected a semver version");
}

// Each list is strictly ascending.
TEST(Semver, OrdersByPrecedenceThenBuildMetadata) {
    // The long pre-release number 99999999999999999999999 does not fit in 64 bits, so such
    // identifiers have to be compared without converting them to an integer. The order 1, 01, 001,
    // 2 in build metadata shows that value decides first and the count of zeros only breaks a tie.
    const std::vector<std::vector<std::string_view>> chains = {
        // The SemVer 2.0.0 precedence example.
        {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
         "1.0.0-rc.1", "1.0.0", "2.0.0", "2.1.0", "2.1.1"},
        // Numbers compare by value, not as text.
        {"1.9.0", "1.10.0", "9.0.0", "10.0.0", "18446744073709551615.0.0"},
        {"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999999", "1.0.0-a"},
        // Build metadata is the final tie-break: none lowest, numbers by value then fewer
        // leading zeros first, numbers below names, a prefix below the longer list.
        {"1.0.0", "1.0.0+0", "1.0.0+1", "1.0.0+01", "1.0.0+001", "1.0.0+2", "1.0.0+10", "1.0.0+a", "1.0.0+a.0",
         "1.0.0+a.1", "1.0.0+a.b", "1.0.0+b"},
        {"1.0.0-rc.1", "1.0.0-rc.1+build.1", "1.0.0-rc.2", "1.0.0"},
        // The update offer around 0.1.4.
        {"0.1.3", "0.1.4-beta", "0.1.4", "0.1.4+1", "0.1.5"},
    };
    for (const auto& chain : chains) {
        for (std::size_t i = 0; i < chain.size(); ++i) {
            // Starts at 0 and not at i + 1, so each pair is compared in both directions and each
            // version with itself. This catches an ordering that is not symmetric.
            for (std::size_t j = 0; j < chain.size(); ++j) {
                SCOPED_TRACE(std::string(chain[i]) + " vs " + std::string(chain[j]));
                const Version a = parsed(chain[i]);
                const Version b = parsed(chain[j]);
                // The lists ascend strictly, so the order of the indexes is the expected order of
                // the versions.
                EXPECT_EQ(a <=> b, i <=> j);
                // Equality must agree with the ordering: 1.0.0+1 and 1.0.0+01 have the same value
                // but are not equal.
                EXPECT_EQ(a == b, i == j);
            }
        }
    }
}

}  // namespace
}  // namespace zenak
