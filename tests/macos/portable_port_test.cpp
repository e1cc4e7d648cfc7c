// The parts of the macOS port that need no Apple API, built on Linux from src/port/macos/ and
// run here on every test run (the C library's XSI strerror_r stands in for the Mac's, and
// bsd_signame.cpp for its sys_signame).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "temp_dir.h"

#include "port/error_text.h"
#include "port/file_sync.h"
#include "port/pipe.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;

struct TempDir : macos_test::TempDir {
    TempDir() : macos_test::TempDir("macos-port") {}
};

// The XSI form fills the buffer and answers with a number; a text that does not fit and an
// unknown number are answered too, never with an empty or stale text.
TEST(MacPortErrorText, XsiStrerrorGivesTheLibraryText) {
    struct Case {
        int number;
        const char* starts_with;
    };
    const Case cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {EXDEV, "Invalid cross-device link"},
        {987654, "Unknown error"},
        {-3, "Unknown error"},
    };
    for (const auto& c : cases) {
        const std::string text = port::error_description(c.number);
        EXPECT_EQ(text.rfind(c.starts_with, 0), 0u) << c.number << ": " << text;
        if (std::string(c.starts_with) == "Unknown error") {
            EXPECT_NE(text.find(std::to_string(c.number)), std::string::npos) << text;
        }
    }
}

// The rollback notice's "could not be started (...)" falls back to the error number where the
// library has no text: an unknown number is nothing, not "Unknown error: N".
TEST(MacPortErrorText, AKnownDescriptionIsTheLibrarysTextOrNothing) {
    EXPECT_EQ(port::known_error_description(ENOENT), "No such file or directory");
    EXPECT_EQ(port::known_error_description(ENOEXEC), "Exec format error");
    for (int number : {987654, -3, 0x7fffffff})
        EXPECT_EQ(port::known_error_description(number), std::nullopt) << number;
}

// sys_signame spells names in lower case without "SIG", at macOS's own numbers.
TEST(MacPortSignalName, NamesComeFromSysSignameAsCSpellsThem) {
    struct Case {
        int number;  // macOS's
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {11, "SIGSEGV"}, {10, "SIGBUS"},    {6, "SIGABRT"},     {1, "SIGHUP"},      {29, "SIGINFO"},
        {31, "SIGUSR2"}, {0, std::nullopt}, {32, std::nullopt}, {-1, std::nullopt}, {1000, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(port::signal_name(c.number), c.name) << c.number;
}

// Every regular file and directory is synced; links, pipes and devices are neither followed
// nor opened (a FIFO opened for reading would wait for a writer forever).
TEST(MacPortFileSync, SyncsFilesAndDirectoriesAndLeavesOtherEntriesAlone) {
    TempDir dir;
    fs::create_directories(dir.path / "bundle/Contents/MacOS");
    std::ofstream(dir.path / "bundle/Contents/Info.plist") << "plist";
    std::ofstream(dir.path / "bundle/Contents/MacOS/app") << "binary";
    fs::create_symlink("/nonexistent/target", dir.path / "bundle/Contents/dangling");
    fs::create_symlink("/dev/zero", dir.path / "bundle/Contents/device-link");
    ASSERT_EQ(mkfifo((dir.path / "bundle/Contents/fifo").c_str(), 0600), 0);

    const Result<void> synced = port::sync_tree(dir.path / "bundle");
    EXPECT_TRUE(synced.ok()) << synced.error().text();
}

TEST(MacPortFileSync, AMissingRootFailsWithTheSystemsText) {
    TempDir dir;
    const fs::path missing = dir.path / "missing";
    const Result<void> synced = port::sync_tree(missing);
    ASSERT_FALSE(synced.ok());
    EXPECT_EQ(synced.error().text(), missing.string() + ": No such file or directory (os error 2)");
}

TEST(MacPortPipe, BothEndsAreCloseOnExecAndCarryBytes) {
    int fds[2] = {-1, -1};
    ASSERT_EQ(port::open_cloexec_pipe(fds), 0);
    for (int fd : fds) EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    char buffer[4] = {};
    EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace zenak
