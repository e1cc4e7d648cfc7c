// The command name of a custom-scheme request, taken from its URL.
#pragma once

#include <string>
#include <string_view>

namespace zenak {

// The path of `url` (after the scheme and authority, before any query or fragment; "/" when
// empty) without its first character, percent-decoded and read as UTF-8 with U+FFFD for
// invalid sequences. The host is not looked at.
std::string command_from_url(std::string_view url);

}  // namespace zenak
