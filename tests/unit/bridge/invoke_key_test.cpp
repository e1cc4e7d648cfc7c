/*
 * Checks that generated invoke keys have the right form and differ, and that a key matches its own
 * text alone.
 */
#include <gtest/gtest.h>

#include "bridge/invoke_key.h"
#include "support/z85.h"

namespace zenak::testing {
namespace {

// Z85 writes 4 bytes as 5 characters, so 16 bytes give 20.
TEST(InvokeKey, IsZ85OfSixteenRandomBytes) {
    auto first = InvokeKey::generate();
    auto second = InvokeKey::generate();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->text().size(), 20u);
    auto decoded = z85_decode(first->text());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->size(), 16u);
    EXPECT_NE(first->text(), second->text());
}

TEST(InvokeKey, MatchesOnlyTheExactKey) {
    auto key = InvokeKey::from_text("0123456789abcdefghij");
    // Near misses: wrong case at the end, another first character, one character short, one too
    // many, and empty.
    const std::pair<std::string, bool> cases[] = {
        {"0123456789abcdefghij", true}, {"0123456789abcdefghiJ", false},  {"X123456789abcdefghij", false},
        {"0123456789abcdefghi", false}, {"0123456789abcdefghijk", false}, {"", false},
    };
    for (const auto& [candidate, expected] : cases) EXPECT_EQ(key.matches(candidate), expected) << candidate;
}

}  // namespace
}  // namespace zenak::testing
