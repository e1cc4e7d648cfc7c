// Which groups this system trusts as it trusts root, and what the mode of a folder says about
// its owning group.
#pragma once

#include <span>
#include <string_view>

namespace zenak::port {

// The names of the groups whose members can become root or change what root runs, on this
// system as it is set up out of the box: administrators (through sudo or the system's own
// prompt) and groups that may write where root's programs come from. A folder above what root
// works on may be writable by such a group: its members could do the same as root anyway.
// A name means what it means here: another system's group of the same name may be anyone.
std::span<const std::string_view> administrator_group_names();

// Whether the group permission bits in the mode of the directory open at `fd` may grant more
// than its owning group holds, because an access control list puts its mask there. True
// where it cannot be told.
bool group_bits_are_an_access_list_mask(int fd);

}  // namespace zenak::port
