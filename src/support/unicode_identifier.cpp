/*
 * Both checks reject values above 0x10FFFF before the cast to ICU's signed UChar32, then query one
 * binary property.
 */
#include "support/unicode_identifier.h"

#include <unicode/uchar.h>

namespace zenak {

bool is_unicode_identifier_start(char32_t c) {
    return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
}

bool is_unicode_identifier_part(char32_t c) {
    return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

}  // namespace zenak
