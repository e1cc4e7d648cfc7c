// Unicode identifier characters (ID_Start and ID_Continue, from ICU's character data), for the
// names of URL pattern groups and regular expression groups.
#pragma once

namespace zenak {

// Letters, letter numbers and the like; "$" and "_" are the caller's to add.
bool is_unicode_identifier_start(char32_t c);
// Start characters plus digits, combining marks, connector punctuation and the like.
bool is_unicode_identifier_part(char32_t c);

}  // namespace zenak
