// Reading bytes as UTF-8: each maximal invalid subpart becomes one U+FFFD.
#include "support/utf8.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xC0\x80", r + r},                  // overlong: neither byte can start or continue
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xE2\x82", r},                      // cut short at the end: one subpart
        {"\xE2\x82x", r + "x"},               // cut short by a byte read again on its own
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\x80\xBF", r + r},                  // lone continuation bytes
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.bytes), c.expected) << testing::PrintToString(c.bytes);
        EXPECT_EQ(encode_utf8(decode_utf8(c.bytes)), c.expected);
    }
}

}  // namespace
}  // namespace zenak
