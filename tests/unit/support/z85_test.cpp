/*
 * Runs the Z85 codec in both directions, four bytes to five characters and back. Known pairs go
 * through encoder and decoder, a 16-byte key makes the round trip, and input that does not fit the
 * format must give an error whose exact text is compared.
 */
#include "support/z85.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

struct Vector {
    std::vector<std::uint8_t> bytes;
    std::string_view text;
};

TEST(Z85, EncodesAndDecodesKnownVectors) {
    const Vector vectors[] = {
        // ZeroMQ RFC 32's own test vector.
        {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
        {{}, ""},
        {{0, 0, 0, 0}, "00000"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
        {{1, 2, 3, 4}, "0rJua"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.text);
        auto encoded = z85_encode(v.bytes);
        ASSERT_TRUE(encoded.ok()) << encoded.error().text();
        EXPECT_EQ(*encoded, v.text);
        auto decoded = z85_decode(v.text);
        ASSERT_TRUE(decoded.ok()) << decoded.error().text();
        EXPECT_EQ(*decoded, v.bytes);
    }
}

TEST(Z85, SixteenBytesBecomeTwentyPrintableCharactersAndBack) {
    std::vector<std::uint8_t> key;
    // The cast keeps the low byte: i = 1 gives 0xF8, i = 2 gives 0x1E9 and so 0xE9, so the bytes
    // are all different.
    for (int i = 0; i < 16; ++i) key.push_back(static_cast<std::uint8_t>(0xF1 * i + 7));
    auto encoded = z85_encode(key);
    ASSERT_TRUE(encoded.ok());
    ASSERT_EQ(encoded->size(), 20u);
    for (char c : *encoded) EXPECT_TRUE(c > ' ' && c < 0x7F && c != '"' && c != '\'' && c != '\\') << c;
    EXPECT_EQ(z85_decode(*encoded).value(), key);
}

TEST(Z85, RejectsWhatHasNoEncoding) {
    std::vector<std::uint8_t> three = {1, 2, 3};
    EXPECT_EQ(z85_encode(three).error().text(), "Z85 input length 3 is not a multiple of 4");

    struct Rejection {
        std::string_view text;
        std::string_view error;
    };
    // "Hello Worl" has ten characters, so it passes the length check and fails at the space.
    // "%nSc0" stands for 0xFFFFFFFF, so "%nSc1" is one too many. Group offsets count characters,
    // which puts the second group at 5.
    const Rejection rejections[] = {
        {"HelloWorl", "Z85 text length 9 is not a multiple of 5"},
        {"Hello Worl", "Invalid Z85 character 32 at offset 5"},
        {"Hel\"o", "Invalid Z85 character 34 at offset 3"},
        {"%nSc1", "Z85 group at offset 0 exceeds 32 bits"},
        {"00000#####", "Z85 group at offset 5 exceeds 32 bits"},
    };
    for (const auto& r : rejections) {
        SCOPED_TRACE(r.text);
        auto decoded = z85_decode(r.text);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().text(), r.error);
    }
}

}  // namespace
}  // namespace zenak
