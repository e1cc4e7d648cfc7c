// How the application is found registered on Linux: which XDG data directories are searched,
// and what counts as an installed desktop entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/linux/xdg_desktop_entry.h"

namespace zenak::port {
namespace {

using Paths = std::vector<std::filesystem::path>;

// One row of the table below. The three strings go to xdg_data_dirs in this order, with nullptr
// standing for an unset variable and "" for one that is set but empty. The result is compared as a
// vector, so the order of the directories counts as well as their presence.
struct DirsCase {
    const char* name;
    const char* data_home;
    const char* data_dirs;
    const char* home;
    Paths expected;
};

// GoogleTest finds this overload through the argument's namespace and shows the row's name in
// messages instead of the struct's raw bytes.
void PrintTo(const DirsCase& c, std::ostream* os) { *os << c.name; }

class XdgDataDirs : public testing::TestWithParam<DirsCase> {};

TEST_P(XdgDataDirs, FollowTheBaseDirectoryRules) {
    const DirsCase& c = GetParam();
    EXPECT_EQ(xdg_data_dirs(c.data_home, c.data_dirs, c.home), c.expected);
}

// In RelativeAndEmptyEntriesIgnored, "/a::rel:/b" splits into "/a", "", "rel" and "/b", and only
// the absolute ones stay. The relative data home is dropped without falling back to
// /home/u/.local/share, unlike an unset or empty one. The names become part of the test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, XdgDataDirs,
    testing::Values(
        DirsCase{"AllUnset", nullptr, nullptr, "/home/u", {"/home/u/.local/share", "/usr/local/share", "/usr/share"}},
        DirsCase{"EmptyMeansUnset", "", "", "/home/u", {"/home/u/.local/share", "/usr/local/share", "/usr/share"}},
        DirsCase{"BothSet", "/data", "/a:/b/", "/home/u", {"/data", "/a", "/b/"}},
        DirsCase{"RelativeAndEmptyEntriesIgnored", "rel/home", "/a::rel:/b", "/home/u", {"/a", "/b"}},
        DirsCase{"NoHome", nullptr, "/a", nullptr, {"/a"}}),
    [](const testing::TestParamInfo<DirsCase>& info) { return std::string(info.param.name); });

class DesktopEntry : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // tree.
        m_root =
            std::filesystem::temp_directory_path() / ("zenak-identity-" + std::to_string(::getpid()) + "-" +
                                                      testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run with the same process id may have left a tree behind; removing a path that
        // does not exist is no error.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "home" / "applications");
        std::filesystem::create_directories(m_root / "system" / "applications");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // The stream creates the file but no directories, and a failed open goes unnoticed, so the
    // parent folder must exist first.
    void install(const std::string& dir, const std::string& file_name) {
        std::ofstream(m_root / dir / "applications" / file_name) << "[Desktop Entry]\n";
    }
    bool installed() {
        // The folder "missing" is never created and stands before "system", so finding an entry in
        // "system" also shows that an absent directory does not end the search.
        return desktop_entry_installed(k_identifier, {m_root / "home", m_root / "missing", m_root / "system"});
    }

    static constexpr const char* k_identifier = "com.oskelvarin.zenak-terminal";
    std::filesystem::path m_root;
};

TEST_F(DesktopEntry, OtherEntriesAndNamesWithoutTheSuffixDoNotCount) {
    install("system", "com.oskelvarin.other.desktop");
    install("home", "com.oskelvarin.zenak-terminal");  // no .desktop suffix
    EXPECT_FALSE(installed());
}

TEST_F(DesktopEntry, AnEntryInAnyDataDirectoryCounts) {
    install("system", "com.oskelvarin.zenak-terminal.desktop");
    EXPECT_TRUE(installed());
}

TEST_F(DesktopEntry, ADirectoryOfThatNameIsNotAnEntry) {
    std::filesystem::create_directories(m_root / "home" / "applications" / "com.oskelvarin.zenak-terminal.desktop");
    EXPECT_FALSE(installed());
}

TEST_F(DesktopEntry, AnIdentifierThatIsAPathNamesNoEntry) {
    // Both files exist where simply joining the identifier to the folder would lead, so the false
    // results below come from refusing the separator, not from an absent file.
    install("home", "x.desktop");
    std::filesystem::create_directories(m_root / "home" / "applications" / "sub");
    install("home", "sub/x.desktop");
    EXPECT_FALSE(desktop_entry_installed("../applications/x", {m_root / "home"}));
    EXPECT_FALSE(desktop_entry_installed("sub/x", {m_root / "home"}));
    EXPECT_FALSE(desktop_entry_installed("", {m_root / "home"}));
    EXPECT_TRUE(desktop_entry_installed("x", {m_root / "home"}));
}

}  // namespace
}  // namespace zenak::port
