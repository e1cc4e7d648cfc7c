#include "updater/install_steps.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "port/administrator_groups.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;

// The privileged installation removes an old bundle that its owner's processes may still hold
// open: links inside it, to files or folders outside, are removed as links.
TEST(RemoveTree, RemovesEverythingBelowAndNothingALinkLeadsTo) {
    test::TempDir dir;
    const fs::path outside = dir.path() / "outside", tree = dir.path() / "tree";
    test::write_text(outside / "keep", "keep");
    test::write_text(tree / "a/b/c/file", "x");
    test::write_text(tree / "top", "x");
    fs::create_symlink(outside, tree / "a/to-folder");
    fs::create_symlink(outside / "keep", tree / "a/b/to-file");
    fs::create_symlink("../../..", tree / "a/b/c/up");
    fs::permissions(tree / "a/b", fs::perms(0500));  // root may still remove below it

    EXPECT_EQ(remove_tree(tree), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(test::read_text(outside / "keep"), "keep");
    EXPECT_EQ(remove_tree(tree), 0) << "nothing there is no error";
}

TEST(RemoveTree, ALinkInPlaceOfTheTreeIsRemovedAsALink) {
    test::TempDir dir;
    test::write_text(dir.path() / "outside/keep", "keep");
    fs::create_symlink(dir.path() / "outside", dir.path() / "tree");
    EXPECT_EQ(remove_tree(dir.path() / "tree"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "tree")));
    EXPECT_EQ(test::read_text(dir.path() / "outside/keep"), "keep");
}

TEST(WorkingDirectory, IsFreshHasTheModeAskedForAndGoesWhenItEnds) {
    test::TempDir dir;
    auto first = make_working_directory(dir.path(), "shell_updated_app", 0700);
    auto second = make_working_directory(dir.path(), "shell_updated_app", 0700);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(first->path().parent_path(), dir.path());
    EXPECT_EQ(first->path().filename().string().size(), std::string("shell_updated_app").size() + 6);
    struct stat info;
    ASSERT_EQ(stat(first->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(make_working_directory(dir.path() / "missing", "shell_updated_app", 0700).ok());

    const fs::path removed = first->path(), kept = second->path();
    test::write_text(removed / "a/b", "x");
    second->keep();
    *first = WorkingDirectory();
    *second = WorkingDirectory();
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::is_directory(kept)) << "a kept one stays";
}

// The lock belongs to the process: a working directory is in use while the installation that
// made it runs, and stale once it has died without cleaning up.
TEST(WorkingDirectory, IsStaleOnceItsInstallationHasDied) {
    test::TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto made = make_working_directory(dir.path(), "shell_updated_app", 0700);
        if (!made.ok()) _exit(1);
        test::write_text(made->path() / "Contents/Info.plist", "half a bundle");
        (void)!write(ready[1], "x", 1);
        pause();  // killed here: no clean-up runs
        _exit(0);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    remove_stale_working_directories(dir.path());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "in use";
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
    remove_stale_working_directories(dir.path());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0) << "stale";
}

// Where another user may rename entries, a folder of ours could be given a working directory's
// name by them; such a folder is not cleaned. A sticky one (as /tmp) is, and so is one that
// only an administrators' group may write besides its owner (as /Applications on a Mac).
TEST(WorkingDirectory, StaleOnesAreRemovedOnlyWhereNoOneElseMayRenameEntries) {
    std::optional<gid_t> administrators, others;
    for (std::string_view name : port::administrator_group_names()) {
        if (const group* found = getgrnam(std::string(name).c_str())) administrators = found->gr_gid;
    }
    for (const char* name : {"nogroup", "users", "nobody"}) {
        if (const group* found = getgrnam(name)) others = found->gr_gid;
    }
    if (!administrators || !others) GTEST_SKIP() << "no administrators' group, or no other group, here";
    const struct {
        mode_t mode;
        std::optional<gid_t> group;  // nothing: this process's
        bool cleaned;
    } cases[] = {
        {0755, {}, true}, {01777, {}, true}, {0777, {}, false}, {0775, others, false}, {0775, administrators, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << " group " << std::dec << c.group.value_or(-1));
        test::TempDir dir;
        test::write_text(dir.path() / "shell_updated_appAbC123/file", "left by a crash");
        ASSERT_EQ(chmod(dir.path().c_str(), c.mode), 0);
        if (c.group && geteuid() != 0) continue;  // giving a folder to any group needs root
        if (c.group) { ASSERT_EQ(chown(dir.path().c_str(), static_cast<uid_t>(-1), *c.group), 0); }
        remove_stale_working_directories(dir.path());
        EXPECT_EQ(fs::exists(dir.path() / "shell_updated_appAbC123"), !c.cleaned);
    }
}

}  // namespace
}  // namespace zenak
