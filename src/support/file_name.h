// Names that a bundle's property list gives for files inside the bundle.
#pragma once

#include <string_view>

namespace zenak {

// A name that stays in the directory it is joined to: not empty, not ".", no "/" and no ".."
// anywhere (the stricter rule costs no real name and leaves nothing to reason about), no NUL.
inline bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace zenak
