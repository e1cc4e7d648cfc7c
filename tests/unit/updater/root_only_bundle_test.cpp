// Whether root may start the installed executable and replace its bundle: only when no one
// but root (and an administrators' group) may change the bundle folder, the folders on the way
// to the executable, or the executable.
#include "updater/root_only_bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;

constexpr uid_t k_user = 1000;
// k_unknown has no name in fake_group_name, so the refusal has to fall back to the number and says
// "group 4242".
constexpr gid_t k_root_group = 0, k_sudo = 27, k_users = 100, k_unknown = 4242;
// Groups are judged by name: a group-writable entry passes when its group's name is in this list.
// k_sudo therefore passes and k_users does not.
constexpr std::string_view k_administrators[] = {"root", "sudo", "wheel", "admin", "staff"};

// Takes the place of a lookup in the system's group database, so the results do not depend on the
// machine. nullopt means that the group has no name.
std::optional<std::string> fake_group_name(gid_t gid) {
    static const std::map<gid_t, std::string> groups = {{k_root_group, "root"}, {k_sudo, "sudo"}, {k_users, "users"}};
    auto found = groups.find(gid);
    if (found == groups.end()) return std::nullopt;
    return found->second;
}

// The first kind is the one the entry must have, the second the one found; here both are a
// directory. The mode carries the file type bits as well, as stat reports them: 040000 for a
// directory plus 0755. `mask` says that the group bits are an access control list's mask.
BundleEntryFacts folder(const char* path, uid_t owner = 0, gid_t group = k_root_group, mode_t mode = 040755,
                        bool mask = false) {
    return {path, EntryKind::Directory, EntryKind::Directory, owner, group, mode, mask};
}

// Only the kind found can be changed, as the kind needed stays a regular file. That lets a case
// pass in a link.
BundleEntryFacts executable(uid_t owner = 0, gid_t group = k_root_group, mode_t mode = 0100755,
                            EntryKind kind = EntryKind::RegularFile) {
    return {"/opt/Z/MacOS/z", EntryKind::RegularFile, kind, owner, group, mode, false};
}

// The judgement works on facts handed to it and touches no disk, so these cases run without root
// and the paths need not exist.
TEST(RootOnlyBundle, EveryEntryMustBeRootsAlone) {
    // In the mask case the same mode and group would pass without the flag, but a mask only caps
    // what the list grants, so some other user may hold the write permission. The sticky bit does
    // not help either, since it limits deleting and renaming but not creating files. The link has
    // mode 0777 and is still refused for its kind, so the kind is looked at before the write bits.
    const struct {
        const char* what;
        std::vector<BundleEntryFacts> entries;
        std::string refusal;  // empty: passes
    } cases[] = {
        {"root's, 0755", {folder("/opt/Z"), folder("/opt/Z/MacOS"), executable()}, ""},
        {"writable by an administrators' group",
         {folder("/opt/Z", 0, k_sudo, 040775), folder("/opt/Z/MacOS"), executable(0, k_sudo, 0100775)},
         ""},
        {"root's own group may write the executable", {folder("/opt/Z"), executable(0, k_root_group, 0100775)}, ""},
        {"a read-only executable", {folder("/opt/Z"), executable(0, k_root_group, 0100555)}, ""},
        {"the bundle folder is a user's",
         {folder("/opt/Z", k_user), executable()},
         "/opt/Z may be changed by a user other than root (it belongs to user 1000)"},
        {"a folder on the way is a user's",
         {folder("/opt/Z"), folder("/opt/Z/MacOS", k_user), executable()},
         "/opt/Z/MacOS may be changed by a user other than root (it belongs to user 1000)"},
        {"the executable is a user's",
         {folder("/opt/Z"), executable(k_user)},
         "/opt/Z/MacOS/z may be changed by a user other than root (it belongs to user 1000)"},
        {"the bundle folder is writable by a group of users",
         {folder("/opt/Z", 0, k_users, 040775), executable()},
         "/opt/Z may be changed by a user other than root (its group users may write it)"},
        {"the executable is writable by a group of no name",
         {folder("/opt/Z"), executable(0, k_unknown, 0100775)},
         "(its group group 4242 may write it)"},
        {"the executable is writable by everyone",
         {folder("/opt/Z"), executable(0, k_root_group, 0100757)},
         "/opt/Z/MacOS/z may be changed by a user other than root (everyone may write it)"},
        {"a sticky bundle folder everyone may write",
         {folder("/opt/Z", 0, k_root_group, 041777), executable()},
         "(everyone may write it)"},
        {"an administrators' group's bits are an access list's mask",
         {folder("/opt/Z", 0, k_sudo, 040775, true), executable()},
         "(an access control list may let other users write it)"},
        {"the executable is a link",
         {folder("/opt/Z"), executable(0, 0, 0120777, EntryKind::Other)},
         "(it is not a regular file)"},
        {"a folder on the way is a file",
         {folder("/opt/Z"), {"/opt/Z/MacOS", EntryKind::Directory, EntryKind::RegularFile, 0, 0, 0100755, false}},
         "/opt/Z/MacOS may be changed by a user other than root (it is not a directory)"},
        {"the first that fails is named",
         {folder("/opt/Z", 0, k_users, 040775), executable(k_user)},
         "/opt/Z may be changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto judged = judge_root_only_bundle(c.entries, k_administrators, fake_group_name);
        if (c.refusal.empty()) {
            EXPECT_TRUE(judged.ok()) << judged.error().text();
            continue;
        }
        ASSERT_FALSE(judged.ok());
        // Some cases give only a part of the text, so the refusal is searched for; the start and
        // the advice at the end are the same for each refusal and are checked separately.
        EXPECT_NE(judged.error().text().find(c.refusal), std::string::npos) << judged.error().text();
        EXPECT_EQ(judged.error().text().rfind("Refusing the update: ", 0), 0u) << judged.error().text();
        EXPECT_NE(judged.error().text().find("reinstall the application as root"), std::string::npos);
    }
}

// The facts come from the disk as they are, never through a link, all the way down to the
// executable, which must lie inside the bundle.
TEST(RootOnlyBundle, ReadsTheTreeWithoutFollowingLinks) {
    // An ordinary user cannot give files to another owner, so without root the cases cannot be set
    // up and the test is skipped.
    if (geteuid() != 0) GTEST_SKIP() << "making files of root's and of another user needs root";
    test::TempDir root;
    const fs::path bundle = root.path() / "Zenak Terminal.app";
    const fs::path macos = bundle / "Contents/MacOS";
    const fs::path exe = macos / "zenak-terminal";
    // Builds the bundle anew, owned by root and with mode 0755 set explicitly, because the umask
    // could have taken bits away at creation. A failed ASSERT in here leaves only the lambda, and
    // the test goes on.
    auto reset = [&] {
        fs::remove_all(bundle);
        // The bundle was just removed and no other step makes the folders, so the loop below
        // relies on this call to create the parents of the executable too.
        test::write_text(exe, "binary");
        for (const fs::path& p : {bundle, bundle / "Contents", macos, exe}) {
            ASSERT_EQ(chown(p.c_str(), 0, 0), 0);
            ASSERT_EQ(chmod(p.c_str(), 0755), 0);
        }
    };
    constexpr uid_t k_nobody = 65534;
    // The two executables outside the bundle do not exist, yet the refusal is about where they
    // lie, so the path is judged before the disk is asked. The one with ".." begins with the
    // bundle's path, which shows that comparing the start of the text would not be enough.
    const struct {
        const char* what;
        std::function<void()> change;
        fs::path executable;
        std::string refusal;  // empty: passes
    } cases[] = {
        {"root's alone", [] {}, exe, ""},
        {"the executable a user's", [&] { ASSERT_EQ(chown(exe.c_str(), k_nobody, 0), 0); }, exe,
         exe.string() + " may be changed by a user other than root (it belongs to user 65534)"},
        {"Contents/MacOS writable by everyone", [&] { ASSERT_EQ(chmod(macos.c_str(), 0777), 0); }, exe,
         macos.string() + " may be changed by a user other than root (everyone may write it)"},
        {"the bundle folder a user's", [&] { ASSERT_EQ(chown(bundle.c_str(), k_nobody, 0), 0); }, exe,
         bundle.string() + " may be changed by a user other than root (it belongs to user 65534)"},
        {"the executable a link to root's file",
         [&] {
             // The file behind the link is made by root, so a check that followed the link would
             // find a regular file of root's. Only a look at the link itself can refuse it.
             test::write_text(root.path() / "elsewhere", "binary");
             fs::remove(exe);
             fs::create_symlink(root.path() / "elsewhere", exe);
         },
         exe, exe.string() + " may be changed by a user other than root (it is not a regular file)"},
        {"Contents a link to a folder of root's",
         [&] {
             // The whole tree stays reachable under its old path through the link, and everything
             // in it is still root's with mode 0755. The refusal therefore rests on Contents being
             // a link.
             fs::rename(bundle / "Contents", root.path() / "Contents");
             fs::create_directory_symlink(root.path() / "Contents", bundle / "Contents");
         },
         exe, (bundle / "Contents").string() + " may be changed by a user other than root (it is not a directory)"},
        {"an executable outside the bundle", [] {}, root.path() / "zenak-terminal", "is not inside the bundle"},
        {"an executable that climbs out", [] {}, bundle / "../zenak-terminal", "is not inside the bundle"},
        {"the bundle folder itself", [] {}, bundle, "is not inside the bundle"},
        {"a missing executable", [&] { fs::remove(exe); }, exe, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The change must come after the reset, which would undo it. The reset also clears away
        // what the case before changed in the bundle.
        reset();
        c.change();
        auto checked = check_root_only_bundle(bundle, c.executable);
        if (c.refusal.empty()) {
            EXPECT_TRUE(checked.ok()) << checked.error().text();
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_NE(checked.error().text().find(c.refusal), std::string::npos) << checked.error().text();
        }
        // The case that turns Contents into a link moves the real folder out of the bundle, where
        // the reset does not reach it: remove_all deletes a link but not what it points to. In the
        // other cases there is nothing here, which is no error.
        fs::remove_all(root.path() / "Contents");
    }
}

}  // namespace
}  // namespace zenak
