#include "updater/install_steps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(WorkingDirectory, IsFreshAndHasTheModeAskedFor) {
    test::TempDir dir;
    auto first = make_working_directory(dir.path(), "shell_updated_app", 0700);
    auto second = make_working_directory(dir.path(), "shell_updated_app", 0700);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first.value(), second.value());
    EXPECT_EQ(first->parent_path(), dir.path());
    EXPECT_EQ(first->filename().string().size(), std::string("shell_updated_app").size() + 6);
    struct stat info;
    ASSERT_EQ(stat(first->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(make_working_directory(dir.path() / "missing", "shell_updated_app", 0700).ok());
}

}  // namespace
}  // namespace zenak
