/*
 * Converts between UTF-8 bytes and UTF-32 code points. Decoding cannot fail: it walks the bytes
 * with a small state machine held in local variables, so calls share nothing. Encoding appends one
 * code point at a time through append_utf8. utf8_lossy chains the two directions, but only after
 * it has met a byte outside ASCII.
 */
#include "support/utf8.h"

namespace zenak {

std::u32string decode_utf8(std::string_view input) {
    std::u32string out;
    // Each byte accounts for at most one code point, replacements included, so this is enough for
    // the whole result.
    out.reserve(input.size());
    char32_t code_point = 0;
    int bytes_needed = 0;
    int bytes_seen = 0;
    // The range allowed for the next continuation byte. Some lead bytes narrow it for the byte
    // right after them.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    for (size_t i = 0; i < input.size();) {
        unsigned char byte = static_cast<unsigned char>(input[i]);
        if (bytes_needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                out.push_back(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one
                // above 0x9F would give a surrogate.
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                bytes_needed = 2;
                code_point = byte & 0xF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // The same for four bytes: 0xF0 needs 0x90 or more to reach U+10000, and 0xF4 at
                // most 0x8F to stay within U+10FFFF.
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                bytes_needed = 3;
                code_point = byte & 0x7;
            } else {
                out.push_back(0xFFFD);
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The byte starts something new: replace what was gathered and read it again.
            code_point = 0;
            // i has not moved, but with bytes_needed at 0 the next pass consumes the byte, so the
            // loop ends. E2 82 41 gives U+FFFD, then 'A'.
            bytes_needed = bytes_seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(0xFFFD);
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        // E2 82 AC grows from 0x2 to 0x82 to 0x20AC, the euro sign.
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++bytes_seen == bytes_needed) {
            out.push_back(code_point);
            code_point = 0;
            bytes_needed = bytes_seen = 0;
        }
    }
    // Input that stops inside a sequence gets one U+FFFD, however many of its bytes were read.
    if (bytes_needed != 0) out.push_back(0xFFFD);
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char32_t c : input) append_utf8(out, c);
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    for (unsigned char byte : bytes) {
        if (byte >= 0x80) return encode_utf8(decode_utf8(bytes));
    }
    return std::string(bytes);
}

}  // namespace zenak
