/*
 * Checks how the updater finds out what it is running as: the path to replace is derived from the
 * executable's path, the bundle kind from a marker text, and the starting path from the system,
 * with symbolic links refused. The last test starts this same program a second time through a link
 * and looks for the error in the child's output.
 */
#include "updater/bundle.h"
#include "process/starting_executable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;

TEST(BundlePath, ExecutableDirectoryOrTheAppAboveContentsMacOS) {
    // With Contents/MacOS in the directory, the expected bundle lies two levels above that
    // directory: "/x/Contents/MacOS/sub" gives "/x/Contents". Without it, the directory itself is
    // the bundle.
    const std::pair<const char*, const char*> cases[] = {
        {"/Applications/Zenak Terminal.app/Contents/MacOS/zenak-terminal", "/Applications/Zenak Terminal.app"},
        {"/opt/zenak/zenak-terminal", "/opt/zenak"},
        {"/zenak-terminal", "/"},
        {"/x/Contents/MacOS/sub/exe", "/x/Contents"},  // "contains", not "ends with"
        {"/Contents/MacOS/exe", "/"},
    };
    for (const auto& [executable, bundle] : cases) {
        auto path = bundle_path_for(executable);
        ASSERT_TRUE(path.ok()) << executable;
        EXPECT_EQ(*path, bundle) << executable;
    }
    // The root has no file name and the other three are not absolute, so there is no directory to
    // derive a bundle from.
    for (const char* executable : {"/", "", "exe", "Contents/MacOS/exe"}) {
        auto path = bundle_path_for(executable);
        ASSERT_FALSE(path.ok()) << executable;
        EXPECT_EQ(path.error().text(), "Failed to determine updater package extract path.");
    }
}

TEST(BundleType, TheMarkerNamesTheKind) {
    // The whole marker has to match: one letter short ("DE") or one too many ("DEBX") gives App,
    // the same as "UNK".
    const std::pair<const char*, BundleType> cases[] = {
        {"__SHELL_BUNDLE_TYPE_VAR_DEB", BundleType::Deb},      {"__SHELL_BUNDLE_TYPE_VAR_RPM", BundleType::Rpm},
        {"__SHELL_BUNDLE_TYPE_VAR_APP", BundleType::AppImage}, {"__SHELL_BUNDLE_TYPE_VAR_MSI", BundleType::Msi},
        {"__SHELL_BUNDLE_TYPE_VAR_NSS", BundleType::Nsis},     {"__SHELL_BUNDLE_TYPE_VAR_UNK", BundleType::App},
        {"__SHELL_BUNDLE_TYPE_VAR_DE", BundleType::App},       {"__SHELL_BUNDLE_TYPE_VAR_DEBX", BundleType::App},
    };
    for (const auto& [marker, type] : cases) EXPECT_EQ(bundle_type_from_marker(marker), type) << marker;
    EXPECT_EQ(bundle_type_name(BundleType::AppImage), "appimage");
    EXPECT_EQ(bundle_type_name(BundleType::App), "app");
}

TEST(BundleType, TheMarkerBytesAreInTheBinary) {
    EXPECT_EQ(bundle_type_marker(), "__SHELL_BUNDLE_TYPE_VAR_UNK");
    EXPECT_EQ(current_bundle_type(), BundleType::App);
    std::string binary = test::read_text(test::this_program());
    EXPECT_NE(binary.find("__SHELL_BUNDLE_TYPE_VAR_UNK"), std::string::npos);
    EXPECT_EQ(build_platform_values().os, "linux");
    EXPECT_EQ(build_platform_values().arch, "x86_64");
}

TEST(StartingExecutable, IsTheCanonicalPathOfThisProgram) {
    // The system's own answer, independent of the port's; only Linux gives it this way.
    if (!fs::exists("/proc/self/exe")) GTEST_SKIP() << "no /proc/self/exe on this system";
    auto path = starting_executable_path();
    ASSERT_TRUE(path.ok()) << path.error().text();
    EXPECT_EQ(*path, fs::canonical("/proc/self/exe"));
}

TEST(StartingExecutable, APathThroughASymbolicLinkIsRefused) {
    // The temporary directory's own path must be free of links, or the direct case below would be
    // refused too.
    test::TempDir dir;
    fs::path real = dir.path() / "real";
    test::write_text(real / "bin/zenak-terminal", "x");
    fs::create_directory_symlink(real, dir.path() / "link");
    fs::create_symlink(real / "bin/zenak-terminal", real / "bin/alias");

    // The link is a directory in the middle of the path here and the last component in the next
    // case. The error names the path up to the link, not the whole path asked for.
    auto through_dir = resolve_starting_path(dir.path() / "link/bin/zenak-terminal");
    ASSERT_FALSE(through_dir.ok());
    EXPECT_EQ(through_dir.error().text(),
              "the starting executable's path contains a symbolic link: " + (dir.path() / "link").string());
    auto through_file = resolve_starting_path(real / "bin/alias");
    ASSERT_FALSE(through_file.ok());
    EXPECT_EQ(through_file.error().text(),
              "the starting executable's path contains a symbolic link: " + (real / "bin/alias").string());

    // A ".." is not a link, so it is accepted and resolved away in the result.
    auto direct = resolve_starting_path(real / "bin/../bin/zenak-terminal");
    ASSERT_TRUE(direct.ok()) << direct.error().text();
    EXPECT_EQ(*direct, fs::canonical(real / "bin/zenak-terminal"));
}

// The same program, started through a link, cannot take its starting path.
TEST(StartingExecutable, AProgramStartedThroughALinkGetsTheError) {
    // This branch runs in the child. It returns before the code below, which would otherwise start
    // another child without end.
    if (std::getenv("ZENAK_PRINT_STARTING_PATH")) {
        auto path = starting_executable_path();
        std::printf("%s\n", path.ok() ? path->c_str() : path.error().text().c_str());
        return;
    }
    test::TempDir dir;
    fs::create_symlink(test::this_program(), dir.path() / "linked-test");
    // Set before the start so that the child finds it, and removed afterwards so that a repeated
    // run in this process takes the parent's branch again.
    setenv("ZENAK_PRINT_STARTING_PATH", "1", 1);
    std::string output;
    test::run_program({(dir.path() / "linked-test").string(),
                       "--gtest_filter=StartingExecutable.AProgramStartedThroughALinkGetsTheError"},
                      &output);
    unsetenv("ZENAK_PRINT_STARTING_PATH");
    // Searched for rather than compared, because the test framework of the child prints its own
    // lines around the path.
    EXPECT_NE(output.find("the starting executable's path contains a symbolic link: " +
                          (dir.path() / "linked-test").string()),
              std::string::npos)
        << output;
}

}  // namespace
}  // namespace zenak
