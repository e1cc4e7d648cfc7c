// Who may change a folder that root works in: root, and a group of administrators of the
// system the rule runs on, judged by a group database given to it.
#include "updater/folder_writers.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "port/administrator_groups.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

constexpr uid_t k_user = 501;
constexpr uid_t k_other_user = 502;
// A group database as a Mac's and a Debian system's could be: the same numbers name different
// groups, and the same names mean different things (on a Mac every user is in staff).
constexpr gid_t k_wheel = 0, k_staff = 20, k_sudo = 27, k_debian_staff = 50, k_admin = 80, k_users = 100,
                k_unknown = 4242;
const std::map<gid_t, std::string> k_groups = {
    {k_wheel, "root"},  {k_staff, "staff"}, {k_sudo, "sudo"}, {k_debian_staff, "staff"},
    {k_admin, "admin"}, {k_users, "users"}, {81, "Admin"}};
constexpr std::string_view k_mac[] = {"admin"};
constexpr std::string_view k_linux[] = {"root", "sudo", "wheel", "admin", "staff"};

std::optional<std::string> fake_group_name(gid_t gid) {
    auto found = k_groups.find(gid);
    if (found == k_groups.end()) return std::nullopt;
    return found->second;
}

TEST(FolderWriters, OnlyRootItsUserAndAdministratorsMayChangeTheFolder) {
    enum Systems { neither, mac_only, linux_only, both };
    struct Case {
        const char* what;
        FolderFacts facts;
        uid_t user;  // the one user besides root whose folder it may be
        Systems passes;
    };
    const Case cases[] = {
        {"root:root 0755", {true, 0, k_wheel, 0755}, 0, both},
        {"root's, any group, not group-writable", {true, 0, k_users, 0755}, 0, both},
        {"root's, an unknown group, not group-writable", {true, 0, k_unknown, 0755}, 0, both},
        {"root:admin 0775 (/Applications)", {true, 0, k_admin, 040775}, 0, both},
        {"root:sudo 0775", {true, 0, k_sudo, 0775}, 0, linux_only},
        {"root:root 0775", {true, 0, k_wheel, 0775}, 0, linux_only},
        {"root:staff 0775, Debian's staff", {true, 0, k_debian_staff, 0775}, 0, linux_only},
        {"root:staff 0775, a Mac's staff", {true, 0, k_staff, 0775}, 0, linux_only},
        {"root:users 0775", {true, 0, k_users, 0775}, 0, neither},
        {"a group named like admin but not admin", {true, 0, 81, 0775}, 0, neither},
        {"root's, an unknown group, group-writable", {true, 0, k_unknown, 0775}, 0, neither},
        {"root:admin 0777", {true, 0, k_admin, 0777}, 0, neither},
        {"root:root 0757", {true, 0, k_wheel, 0757}, 0, neither},
        {"root:admin 0775 with an access list's mask", {true, 0, k_admin, 0775, true}, 0, neither},
        {"root:root 0755 with an access list's mask", {true, 0, k_wheel, 0755, true}, 0, both},
        // As /tmp: entries of others cannot be renamed there.
        {"root:root 1777", {true, 0, k_wheel, 01777}, 0, both},
        {"root:users 1775", {true, 0, k_users, 01775}, 0, both},
        {"another user's 0755", {true, k_other_user, k_wheel, 0755}, 0, neither},
        {"another user's 0755 while this user's may pass", {true, k_other_user, k_wheel, 0755}, k_user, neither},
        {"another user's 1777", {true, k_other_user, k_wheel, 01777}, 0, neither},
        {"this user's 0755", {true, k_user, k_staff, 0755}, k_user, both},
        {"this user's, admin 0775", {true, k_user, k_admin, 0775}, k_user, both},
        {"this user's, users 0775", {true, k_user, k_users, 0775}, k_user, neither},
        {"this user's, not the user named", {true, k_user, k_staff, 0755}, 0, neither},
        {"root:root 0755, not a directory", {false, 0, k_wheel, 0755}, 0, neither},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(only_administrators_may_change(c.facts, c.user, k_mac, fake_group_name),
                  c.passes == mac_only || c.passes == both);
        EXPECT_EQ(only_administrators_may_change(c.facts, c.user, k_linux, fake_group_name),
                  c.passes == linux_only || c.passes == both);
    }
}

// The group database is asked only about a group that may write.
TEST(FolderWriters, TheGroupIsLookedUpOnlyWhenItMayWrite) {
    int asked = 0;
    const GroupNames counting = [&](gid_t gid) {
        ++asked;
        return fake_group_name(gid);
    };
    EXPECT_TRUE(only_administrators_may_change({true, 0, k_admin, 0755}, 0, k_mac, counting));
    EXPECT_TRUE(only_administrators_may_change({true, 0, k_admin, 01777}, 0, k_mac, counting));
    EXPECT_FALSE(only_administrators_may_change({true, 0, k_admin, 0777}, 0, k_mac, counting));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(only_administrators_may_change({true, 0, k_admin, 0775}, 0, k_mac, counting));
    EXPECT_EQ(asked, 1);
}

// The system's own database and this system's list; a real folder's facts.
TEST(FolderWriters, ThisSystemsGroupsAndFolders) {
    EXPECT_EQ(system_group_name(0), getgrgid(0) ? std::optional<std::string>(getgrgid(0)->gr_name) : std::nullopt);
    gid_t unused = 4000000;
    while (getgrgid(unused)) ++unused;
    EXPECT_EQ(system_group_name(unused), std::nullopt);
    for (std::string_view name : port::administrator_group_names()) EXPECT_FALSE(name.empty());

    test::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 02770), 0);
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto facts = folder_facts(fd);
    ASSERT_TRUE(facts.ok()) << facts.error().text();
    EXPECT_TRUE(facts->directory);
    EXPECT_EQ(facts->owner, geteuid());
    EXPECT_EQ(facts->group, getegid());
    EXPECT_EQ(facts->mode & 07777, 02770u);
    EXPECT_FALSE(facts->group_bits_are_a_mask);
    close(fd);
}

}  // namespace
}  // namespace zenak
