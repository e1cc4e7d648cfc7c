// Finding the other processes that hold files open in a folder (the website data of a launch
// that is still ending).
#include "port/open_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "port/spawn.h"
#include "updater/test_helpers.h"

namespace zenak::port {
namespace {

namespace fs = std::filesystem;

class OpenFilesTest : public testing::Test {
protected:
    // A `sleep` that holds `file` open as its standard input until the test ends it.
    pid_t holder_of(const fs::path& file) {
        test::write_text(file, "held");
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        auto pid = spawn_process({"/bin/sleep", {"30"}, fd});
        close(fd);
        EXPECT_TRUE(pid.ok());
        m_children.push_back(*pid);
        return *pid;
    }

    void end(pid_t pid) {
        kill(pid, SIGKILL);
        (void)wait_for_process(pid);
        m_children.erase(std::remove(m_children.begin(), m_children.end(), pid), m_children.end());
    }

    ~OpenFilesTest() override {
        for (pid_t pid : std::vector<pid_t>(m_children)) end(pid);
    }

    std::vector<pid_t> holders(const fs::path& folder) {
        auto found = other_processes_using(folder);
        EXPECT_TRUE(found.ok()) << found.error().text();
        std::vector<pid_t> pids;
        if (found.ok()) {
            for (const FileHolder& holder : *found) pids.push_back(holder.pid);
        }
        return pids;
    }

    test::TempDir dir;
    fs::path data = dir.path() / "data";
    std::vector<pid_t> m_children;
};

TEST_F(OpenFilesTest, AProcessWithAFileOpenBelowTheFolderIsFoundByItsIdAndName) {
    fs::create_directories(data / "storage" / "origin");
    const pid_t child = holder_of(data / "storage" / "origin" / "localstorage.sqlite3");
    auto found = other_processes_using(data);
    ASSERT_TRUE(found.ok()) << found.error().text();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().pid, child);
    EXPECT_EQ(found->front().name, "sleep");
    // The same folder named with a trailing separator.
    EXPECT_EQ(holders(data.string() + "/"), std::vector<pid_t>{child});
}

TEST_F(OpenFilesTest, OnlyOtherProcessesWithFilesInsideTheFolderCount) {
    fs::create_directories(data);
    fs::create_directories(dir.path() / "data-old");
    // This process's own descriptor, and another process's file in a folder that only shares
    // the name's beginning.
    test::write_text(data / "cookies.sqlite", "");
    const int own = open((data / "cookies.sqlite").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    holder_of(dir.path() / "data-old" / "cookies.sqlite");
    EXPECT_TRUE(holders(data).empty());
    close(own);
}

TEST_F(OpenFilesTest, AProcessThatEndedHoldsNothing) {
    fs::create_directories(data);
    const pid_t child = holder_of(data / "cookies.sqlite");
    EXPECT_EQ(holders(data), std::vector<pid_t>{child});
    end(child);
    EXPECT_TRUE(holders(data).empty());
}

}  // namespace
}  // namespace zenak::port
