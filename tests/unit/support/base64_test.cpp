#include "support/base64.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 4648, section 10, plus both symbols beyond the letters and digits.
struct Vector {
    std::string_view plain;
    std::string_view encoded;
};
constexpr Vector k_vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"\xFB\xFF", "+/8="},
    {"\xFF\xFF\xFF", "////"},
    {std::string_view("\0\0\0\0", 4), "AAAAAA=="},
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    for (const auto& v : k_vectors) {
        SCOPED_TRACE(v.encoded);
        EXPECT_EQ(base64_encode(v.plain), v.encoded);
        auto decoded = base64_decode(v.encoded);
        ASSERT_TRUE(decoded.ok()) << decoded.error().text();
        EXPECT_EQ(*decoded, bytes_of(v.plain));
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryTailLength) {
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    for (std::size_t length : {253u, 254u, 255u, 256u}) {
        std::vector<std::uint8_t> input(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        auto decoded = base64_decode(base64_encode(input));
        ASSERT_TRUE(decoded.ok()) << decoded.error().text();
        EXPECT_EQ(*decoded, input);
    }
}

struct Rejection {
    std::string_view input;
    std::string_view error;
};
const Rejection k_rejections[] = {
    // Symbols outside the alphabet: byte value in decimal, then offset.
    {"Zm 9v", "Invalid symbol 32, offset 2."},
    {"Zm-v", "Invalid symbol 45, offset 2."},
    {"Zm_v", "Invalid symbol 95, offset 2."},
    {"Zg\xFF=", "Invalid symbol 255, offset 2."},
    {"Zm9vYmFy\r\n", "Invalid symbol 13, offset 8."},
    {"Zm9v\n", "Invalid symbol 10, offset 4."},
    {"Zm9v!", "Invalid symbol 33, offset 4."},
    // A stray byte after the last full group is named before an earlier bad symbol.
    {"!AAA\n", "Invalid symbol 10, offset 4."},
    // "=" where padding cannot be: inside an earlier group, too early in the last group,
    // followed by a symbol, or continuing into a fifth position.
    {"Zg==Zg==", "Invalid symbol 61, offset 2."},
    {"=Zg=", "Invalid symbol 61, offset 0."},
    {"Z===", "Invalid symbol 61, offset 1."},
    {"Zg=a", "Invalid symbol 61, offset 2."},
    {"Zm9v=", "Invalid symbol 61, offset 4."},
    {"Zg===", "Invalid symbol 61, offset 2."},
    {"Zm9v====", "Invalid symbol 61, offset 4."},
    // One symbol past whole groups: the length is the whole input's.
    {"A", "Invalid input length: 1"},
    {"Zm9vY", "Invalid input length: 5"},
    // Padding required and exact.
    {"Zg", "Invalid padding"},
    {"Zg=", "Invalid padding"},
    {"Zm8", "Invalid padding"},
    {"Zm9vYg=", "Invalid padding"},
    // Bits of the last symbol beyond the data must be zero ("Zh==" would also mean "f").
    {"Zh==", "Invalid last symbol 104, offset 1."},
    {"Zm9=", "Invalid last symbol 57, offset 2."},
    {"Zm9vZm9=", "Invalid last symbol 57, offset 6."},
};

TEST(Base64, RejectsMalformedTextWithItsExactError) {
    for (const auto& r : k_rejections) {
        SCOPED_TRACE(r.input);
        auto decoded = base64_decode(r.input);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().text(), r.error);
    }
}

}  // namespace
}  // namespace zenak
