/*
 * Checks that ZENAK_TRY unwraps a value or returns the error to the caller, and that Result can
 * carry a move-only type.
 */
#include "support/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace zenak {
namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return Error("not a digit");
    return c - '0';
}

Result<int> sum_of_digits(char a, char b) {
    int x = ZENAK_TRY(parse_digit(a));
    int y = ZENAK_TRY(parse_digit(b));
    return x + y;
}

Result<void> check_digit(char c) {
    // The digit's own error is replaced here, so 'z' yields "bad z" and not "not a digit".
    ZENAK_TRY_VOID(parse_digit(c).ok() ? success() : Result<void>(Error("bad " + std::string(1, c))));
    return success();
}

TEST(Result, PropagatesTheFirstErrorText) {
    EXPECT_EQ(*sum_of_digits('3', '4'), 7);
    auto failed = sum_of_digits('x', 'y');
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "not a digit");
    EXPECT_TRUE(check_digit('1').ok());
    EXPECT_EQ(check_digit('z').error().text(), "bad z");
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
    ASSERT_TRUE(r.ok());
    // A unique_ptr cannot be copied, so the Result is turned into an rvalue to move the value out.
    std::unique_ptr<int> taken = std::move(r).value();
    EXPECT_EQ(*taken, 5);
}

}  // namespace
}  // namespace zenak
