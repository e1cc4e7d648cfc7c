/*
 * Exercises the exchange of two paths on real directories and files, and the sorting of its error
 * numbers. exchange_paths returns 0 or an errno value directly, and exchange_unsupported takes
 * that value to tell a file system that lacks the operation from other failures. The tests check
 * contents and inode numbers after a swap, and that both sides are untouched after a failure. The
 * parts that need a second file system run only where /dev/shm exists.
 */
#include "port/path_exchange.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link would give its own inode rather than its target's.
ino_t inode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// Two directories trade places; a directory and a file too. Checked on the test directory's
// file system and on a tmpfs, the usual homes of a bundle and of the temporary directory.
TEST(PathExchange, SwapsTwoEntriesInPlace) {
    std::vector<fs::path> parents = {fs::temp_directory_path()};
    if (fs::is_directory("/dev/shm")) parents.push_back("/dev/shm");
    for (const auto& parent : parents) {
        test::TempDir dir(parent);
        fs::path a = dir.path() / "old bundle";
        fs::path b = dir.path() / "new bundle";
        test::write_text(a / "Info.plist", "old");
        test::write_text(b / "Info.plist", "new");
        test::write_text(b / "Contents/extra", "x");
        // Taken before the swap: a rename keeps the inode while a copy gets a new one, so crossed
        // numbers afterwards prove that the directories themselves moved.
        ino_t a_inode = inode_of(a), b_inode = inode_of(b);

        ASSERT_EQ(port::exchange_paths(b, a), 0) << parent;
        EXPECT_EQ(test::read_text(a / "Info.plist"), "new") << parent;
        EXPECT_EQ(test::read_text(a / "Contents/extra"), "x") << parent;
        EXPECT_EQ(test::read_text(b / "Info.plist"), "old") << parent;
        EXPECT_EQ(inode_of(a), b_inode) << "moved, not copied";
        EXPECT_EQ(inode_of(b), a_inode);

        fs::path file = dir.path() / "file";
        test::write_text(file, "plain");
        // At this point a holds the "new" tree, so after this swap a is the plain file and the
        // path named file is the directory with Info.plist.
        ASSERT_EQ(port::exchange_paths(file, a), 0) << parent;
        EXPECT_EQ(test::read_text(a), "plain");
        EXPECT_EQ(test::read_text(file / "Info.plist"), "new");
    }
}

TEST(PathExchange, FailuresLeaveBothPathsAsTheyWere) {
    test::TempDir dir;
    fs::path a = dir.path() / "a";
    test::write_text(a / "f", "a");

    EXPECT_EQ(port::exchange_paths(a, dir.path() / "missing"), ENOENT);
    EXPECT_EQ(test::read_text(a / "f"), "a");
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));

    if (fs::is_directory("/dev/shm")) {
        test::TempDir other_fs("/dev/shm");
        test::write_text(other_fs.path() / "b/f", "b");
        int error = port::exchange_paths(a, other_fs.path() / "b");
        // This needs the first directory to lie on a different file system from /dev/shm.
        EXPECT_EQ(error, EXDEV);
        EXPECT_FALSE(port::exchange_unsupported(error)) << "between file systems renames cannot help either";
        EXPECT_EQ(test::read_text(a / "f"), "a");
        EXPECT_EQ(test::read_text(other_fs.path() / "b/f"), "b");
    }
}

TEST(PathExchange, WhichAnswersMeanTheFileSystemCannotExchange) {
    // ENOTSUP and EOPNOTSUPP are one number on Linux but differ on macOS, so both are listed.
    // Success, 0, must not count as unsupported.
    const std::pair<int, bool> cases[] = {
        {EINVAL, true}, {ENOSYS, true}, {ENOTSUP, true}, {EOPNOTSUPP, true}, {EACCES, false},
        {EPERM, false}, {EXDEV, false}, {ENOENT, false}, {EBUSY, false},     {0, false},
    };
    for (const auto& [error, unsupported] : cases) EXPECT_EQ(port::exchange_unsupported(error), unsupported) << error;
}

}  // namespace
}  // namespace zenak
