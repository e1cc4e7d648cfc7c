#include "port/administrator_groups.h"

#include <sys/xattr.h>

#include <cerrno>

namespace zenak::port {

std::span<const std::string_view> administrator_group_names() {
    // sudo's groups (sudo on Debian and Ubuntu, wheel on Fedora and Arch, admin on older
    // Ubuntu), root's own, and Debian's staff, which may write /usr/local (its programs come
    // before /usr/bin's in root's PATH).
    static constexpr std::string_view k_names[] = {"root", "sudo", "wheel", "admin", "staff"};
    return k_names;
}

bool group_bits_are_an_access_list_mask(int fd) {
    // A POSIX access control list beyond the mode is stored in this attribute, and then the
    // group bits are its mask, which named users and groups share.
    if (fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0) return true;
    return errno != ENODATA && errno != ENOTSUP;
}

}  // namespace zenak::port
