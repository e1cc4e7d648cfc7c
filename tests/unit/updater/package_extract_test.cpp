/*
 * Builds small packages in memory, unpacks them with extract_package into folders of a temporary
 * directory, and looks at the disk and at the error text afterwards. The first tests cover what a
 * good package leaves behind: contents, modes, times, links and the dropped top directory. The
 * others feed in broken archives, paths and links that lead out of the destination, and packages
 * over the entry or byte limit. Destinations and the folder they must not reach are siblings under
 * one temporary root, so an escape would show up there.
 */
#include "updater/package_extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "updater/package_builder.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;
using test::directory;
using test::file;
using test::hardlink;
using test::symlink;

class PackageExtract : public ::testing::Test {
protected:
    test::TempDir root;
    // Creating a folder that already exists is no error, so a test may call this more than once
    // and gets the same folder each time.
    fs::path destination() {
        fs::path d = root.path() / "dest";
        fs::create_directories(d);
        return d;
    }
};

TEST_F(PackageExtract, WritesTheBundleWithoutItsTopDirectory) {
    // The order of the entries matters. MacOS is read-only before its file arrives, Contents gets
    // its time before anything is written into it, and Info.plist comes a second time after the
    // hard link to it was made. No entry names Resources or Resources/deep, so the extractor has
    // to make them itself.
    auto package = test::make_package({
        directory("Other.app/"),
        directory("Other.app/Contents/", 0755, 1600000000),
        file("Other.app/Contents/Info.plist", "plist"),
        directory("Other.app/Contents/MacOS/", 0555),
        file("Other.app/Contents/MacOS/zenak-terminal", "#!/bin/sh\n", 04755, 1650000000),
        symlink("Other.app/Contents/current", "MacOS/zenak-terminal"),
        hardlink("Other.app/Contents/copy", "Other.app/Contents/Info.plist"),
        file("Other.app/Contents/Resources/deep/file.txt", "made parents"),
        test::fifo("Other.app/Contents/pipe"),
        file("Other.app/Contents/Info.plist", "plist v2"),
    });
    fs::path dest = destination();
    auto result = extract_package(package, dest);
    ASSERT_TRUE(result.ok()) << result.error().text();

    EXPECT_EQ(test::read_text(dest / "Contents/Info.plist"), "plist v2");
    // The copy shares its data with the first Info.plist. It keeps "plist" only if the later entry
    // makes a new file under that name; writing into the existing file would have changed both
    // names to "plist v2".
    EXPECT_EQ(test::read_text(dest / "Contents/copy"), "plist");
    EXPECT_EQ(test::read_text(dest / "Contents/Resources/deep/file.txt"), "made parents");
    EXPECT_FALSE(fs::exists(dest / "Other.app"));
    // The fifo is left out without failing the package. symlink_status looks at the name itself,
    // so whatever might have been made there would count.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "Contents/pipe")));

    struct stat info;
    ASSERT_EQ(stat((dest / "Contents/MacOS/zenak-terminal").c_str(), &info), 0);
    // The mask 07777 also covers the set-user-ID, set-group-ID and sticky bits, so the entry's
    // 04755 has to come out as exactly 0755.
    EXPECT_EQ(info.st_mode & 07777, 0755u) << "set-user-ID must not be applied";
    EXPECT_EQ(info.st_mtime, 1650000000);
    ASSERT_EQ(stat((dest / "Contents/MacOS").c_str(), &info), 0);
    // The mode 0555 has to be set after the file inside was written, since an ordinary user cannot
    // create files in a folder without write permission.
    EXPECT_EQ(info.st_mode & 07777, 0555u);
    ASSERT_EQ(stat((dest / "Contents").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1600000000) << "directory times are applied after their contents";
    EXPECT_EQ(fs::read_symlink(dest / "Contents/current"), "MacOS/zenak-terminal");
    // An ordinary user cannot delete what lies in a folder without write permission, so the owner
    // gets it back before the test ends.
    fs::permissions(dest / "Contents/MacOS", fs::perms::owner_all, fs::perm_options::add);
}

// The "." is dropped like any other top name, so "./Info.plist" lands at dest/Info.plist. Were the
// path normalised first, "Info.plist" would itself be the first component and nothing would be
// left of it.
TEST_F(PackageExtract, DotTopDirectoryCountsAsTheFirstComponent) {
    auto package = test::make_package({directory("./"), file("./Info.plist", "flat")});
    fs::path dest = destination();
    ASSERT_TRUE(extract_package(package, dest).ok());
    EXPECT_EQ(test::read_text(dest / "Info.plist"), "flat");
}

TEST_F(PackageExtract, RefusesWhatIsNotAGzipTar) {
    auto good = test::make_package({file("A/" + std::string(100, 'x'), std::string(200000, 'y'))});
    // Half of the stream still begins with the intact gzip header, so this failure has to come
    // from the data behind it and not from the header check.
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    auto gzip_of_text = test::make_package({});  // valid gzip stream of an empty tar
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* text;  // exact text, or nullptr for any non-empty archive-reader text
    } cases[] = {
        {"not gzip", {'P', 'K', 3, 4, 0, 0}, "invalid gzip header"},
        {"empty", {}, "invalid gzip header"},
        {"plain tar", test::make_package({file("A/x", "y")}, test::Compression::None), "invalid gzip header"},
        {"truncated", truncated, nullptr},
        {"gzip of garbage", {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 'x', 'y', 'z'}, nullptr},
    };
    for (const auto& c : cases) {
        // Each case unpacks into a folder of its own, named after it, so nothing left by one
        // refused package can affect the next.
        fs::path dest = root.path() / c.name;
        fs::create_directories(dest);
        auto result = extract_package(c.bytes, dest);
        ASSERT_FALSE(result.ok()) << c.name;
        if (c.text) { EXPECT_EQ(result.error().text(), c.text) << c.name; }
        EXPECT_FALSE(result.error().text().empty()) << c.name;
    }
}

TEST_F(PackageExtract, NeverWritesOutsideTheDestination) {
    // One ".." from a destination reaches this folder: a link at dest-x/up with the target
    // "../outside" leads to root/outside.
    fs::path outside = root.path() / "outside";
    fs::create_directories(outside);
    struct Case {
        const char* name;
        std::vector<test::TarEntry> entries;
    } cases[] = {
        {"dot-dot", {file("A/../../outside/evil", "x")}},
        {"dot-dot in the middle", {file("A/b/../../../outside/evil", "x")}},
        {"absolute", {file((outside / "evil").string(), "x")}},
        {"through a symlink", {symlink("A/link", outside.string()), file("A/link/evil", "x")}},
        {"through a relative symlink", {symlink("A/up", "../outside"), file("A/up/evil", "x")}},
        {"hard link to outside", {hardlink("A/evil", "A/../../outside/secret")}},
        {"directory through a symlink", {symlink("A/d", outside.string()), directory("A/d/evil", 0777)}},
    };
    // The file has to exist before the loop, as the hard link case needs a real target. Its text
    // is compared after every case to show that nothing wrote through a link.
    test::write_text(outside / "secret", "secret");
    for (const auto& c : cases) {
        fs::path dest = root.path() / (std::string("dest-") + c.name);
        fs::create_directories(dest);
        auto result = extract_package(test::make_package(c.entries), dest);
        ASSERT_FALSE(result.ok()) << c.name;
        // This part of the text shows that the package was refused while its entries were
        // unpacked, not because the archive could not be read.
        EXPECT_NE(result.error().text().find("failed to unpack"), std::string::npos) << result.error().text();
        EXPECT_FALSE(fs::exists(outside / "evil")) << c.name;
        EXPECT_EQ(test::read_text(outside / "secret"), "secret") << c.name;
    }
}

// The link at f is removed and a new file takes its place. Opening f for writing without removing
// it would follow the link, put "new" into target and leave f a link.
TEST_F(PackageExtract, AnEntryReplacesASymlinkAtItsOwnPath) {
    auto package = test::make_package({file("A/target", "keep"), symlink("A/f", "target"), file("A/f", "new")});
    fs::path dest = destination();
    ASSERT_TRUE(extract_package(package, dest).ok());
    EXPECT_EQ(test::read_text(dest / "f"), "new");
    EXPECT_FALSE(fs::is_symlink(dest / "f"));
    EXPECT_EQ(test::read_text(dest / "target"), "keep");
}

// A link may point anywhere inside the bundle, climbing only the folders it lies in, and only
// at the start of its target: after a name, ".." climbs out of whatever that name is, which
// another link could make anything. Root installs what these links lead to as the bundle.
TEST_F(PackageExtract, SymbolicLinksStayInsideThePackage) {
    // The number of leading ".." allowed is the number of folders between the link and the
    // bundle's top, with A not counted. A/d/l has one such folder, so "../x" and ".." stay inside
    // while "../../x" does not; A/l has none, so even ".." is refused.
    const struct {
        const char* link;
        const char* target;
        bool inside;
    } cases[] = {
        {"A/l", "x", true},
        {"A/l", "./d/./x", true},
        {"A/d/l", "../x", true},
        {"A/d/e/l", "../../x", true},
        {"A/d/l", "..", true},
        {"A/l", "/etc/passwd", false},
        {"A/d/l", "/", false},
        {"A/l", "..", false},
        {"A/l", "../x", false},
        {"A/d/l", "../../x", false},
        {"A/d/e/l", "../../../x", false},
        {"A/l", "d/../../x", false},
        // Inside, as written, but only while `d` is a folder: refused as well.
        {"A/l", "d/../x", false},
        {"A/d/l", "../d/../../x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
        // The targets hold slashes and cannot serve as folder names, so the position of the case
        // in the table does.
        fs::path dest = root.path() / ("dest-" + std::to_string(&c - cases));
        fs::create_directories(dest);
        auto result = extract_package(test::make_package({directory("A/d/e/"), symlink(c.link, c.target)}), dest);
        if (c.inside) {
            ASSERT_TRUE(result.ok()) << result.error().text();
            // The link keeps its target as the package wrote it: "./d/./x" is not shortened.
            // lexically_relative drops the top directory, so A/d/l is looked up as d/l.
            EXPECT_EQ(fs::read_symlink(dest / fs::path(c.link).lexically_relative("A")), c.target);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_NE(result.error().text().find("the symbolic link leads outside the package"), std::string::npos)
                << result.error().text();
            // Most of these targets do not exist, and a plain exists() would follow a dangling
            // link and report nothing there. symlink_status sees the link itself.
            EXPECT_FALSE(fs::exists(fs::symlink_status(dest / fs::path(c.link).lexically_relative("A"))));
        }
    }
}

// Hostile packages: a second name for a link that is inside only where it lies, and packages
// that unpack to more entries or more data than allowed (small limits here; the defaults are
// far larger). Each is refused as a whole with a text that says why.
TEST_F(PackageExtract, RefusesHostilePackages) {
    const std::string ten(10, 'x');
    // From A/d/e the target "../../x" is x at the bundle's top, but the same link under the name
    // A/l would climb two folders too far. In the second case the directory counts as an entry
    // too, which makes four against a limit of three. In the third, three files of ten bytes make
    // 30 against 29.
    const struct {
        const char* name;
        std::vector<test::TarEntry> entries;
        ExtractLimits limits;
        std::string error;  // a part of the text
    } cases[] = {
        {"a hard link to a link that is inside only where it lies",
         {symlink("A/d/e/l", "../../x"), hardlink("A/l", "A/d/e/l")},
         {},
         "the hard link leads to a symbolic link"},
        {"one entry too many",
         {directory("A/"), file("A/1", ten), file("A/2", ten), file("A/3", ten)},
         {3, 1000},
         "the package has more than 3 entries"},
        {"one byte too many",
         {file("A/1", ten), file("A/2", ten), file("A/3", ten)},
         {100, 29},
         "the package unpacks to more than 29 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dest = root.path() / c.name;
        fs::create_directories(dest);
        auto result = extract_package(test::make_package(c.entries), dest, std::nullopt, c.limits);
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().text().find("failed to unpack"), std::string::npos) << result.error().text();
        EXPECT_NE(result.error().text().find(c.error), std::string::npos) << result.error().text();
    }
    // At the limits exactly, the same packages unpack.
    const std::vector<test::TarEntry> three = {file("A/1", ten), file("A/2", ten), file("A/3", ten)};
    // Both limits are inclusive: three entries and 30 bytes pass with {3, 30}.
    EXPECT_TRUE(extract_package(test::make_package(three), destination(), std::nullopt, {3, 30}).ok());
}

}  // namespace
}  // namespace zenak
