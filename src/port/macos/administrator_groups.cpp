#include "port/administrator_groups.h"

namespace zenak::port {

std::span<const std::string_view> administrator_group_names() {
    // The administrators of the Mac: /Applications is root:admin 0775 on every one. Not staff,
    // which every local user belongs to here.
    static constexpr std::string_view k_names[] = {"admin"};
    return k_names;
}

bool group_bits_are_an_access_list_mask(int) {
    // An access control list here is checked beside the mode, whose group bits stay the
    // owning group's own.
    return false;
}

}  // namespace zenak::port
