// On Linux a POSIX access control list puts its mask where the mode's group bits were: a folder
// of root:root 0775 may then be writable by a named user, and the group rule must not pass it.
#include "port/administrator_groups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "updater/folder_writers.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

// The attribute's layout (the kernel's posix_acl_xattr): a version, then tag, permissions, id.
std::string access_list(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
    std::string out;
    auto put = [&out](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) put(tag, 2), put(permissions, 2), put(id, 4);
    return out;
}
constexpr std::uint16_t k_user_obj = 1, k_user = 2, k_group_obj = 4, k_mask = 0x10, k_other = 0x20;
constexpr std::uint32_t k_no_id = 0xffffffff;

TEST(AdministratorGroups, AnAccessListsMaskIsNoGroupsOwnBits) {
    if (geteuid() != 0) GTEST_SKIP() << "a folder of root's needs root";
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0775), 0);
    ASSERT_EQ(chown(dir.path().c_str(), 0, 0), 0);
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(port::group_bits_are_an_access_list_mask(fd));
    EXPECT_TRUE(only_administrators_may_change(fd, 0)) << "root:root 0775, root's group";

    // User 1234 may write it; the owning group only read and search. The mode still reads 0775.
    const std::string list = access_list({{k_user_obj, 7, k_no_id},
                                          {k_user, 7, 1234},
                                          {k_group_obj, 5, k_no_id},
                                          {k_mask, 7, k_no_id},
                                          {k_other, 5, k_no_id}});
    if (fsetxattr(fd, "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
        close(fd);
        GTEST_SKIP() << "no access control lists on this file system: " << std::strerror(errno);
    }
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0775u);
    EXPECT_TRUE(port::group_bits_are_an_access_list_mask(fd));
    EXPECT_FALSE(only_administrators_may_change(fd, 0));
    close(fd);
}

}  // namespace
}  // namespace zenak
