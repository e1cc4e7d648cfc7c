// The one way the program starts other programs.
#include "port/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "updater/test_helpers.h"

namespace zenak::port {
namespace {

namespace fs = std::filesystem;

TEST(Spawn, HowAProgramEndsIsReported) {
    struct Case {
        std::vector<std::string> arguments;
        ProcessEnd end;
    };
    const Case cases[] = {
        {{"-c", "exit 0"}, {true, 0}},
        {{"-c", "exit 3"}, {true, 3}},
        {{"-c", "kill -KILL $$"}, {false, -1}},
    };
    for (const Case& c : cases) {
        auto pid = spawn_process({"/bin/sh", c.arguments});
        ASSERT_TRUE(pid.ok()) << pid.error().text();
        auto end = wait_for_process(*pid);
        ASSERT_TRUE(end.ok()) << end.error().text();
        EXPECT_EQ(end->exited, c.end.exited) << c.arguments[1];
        EXPECT_EQ(end->status, c.end.status) << c.arguments[1];
        EXPECT_EQ(end->succeeded(), c.end.exited && c.end.status == 0) << c.arguments[1];
    }
}

// Arguments reach the program as they are, and nothing is looked up through PATH.
TEST(Spawn, ArgumentsAndStandardInputReachTheProgramAsTheyAre) {
    test::TempDir dir;
    const fs::path out = dir.path() / "out";
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(write(input[1], "from the pipe", 13), 13);
    close(input[1]);
    auto pid = spawn_process({"/bin/sh",
                              {"-c", "printf '[%s]' \"$@\" > \"$0\"; cat >> \"$0\"", out.string(), "a b", "$HOME", ""},
                              input[0]});
    close(input[0]);
    ASSERT_TRUE(pid.ok()) << pid.error().text();
    ASSERT_TRUE(wait_for_process(*pid).ok());
    EXPECT_EQ(test::read_text(out), "[a b][$HOME][]from the pipe");

    auto by_name = spawn_process({"sh", {"-c", "exit 0"}});
    ASSERT_FALSE(by_name.ok());
    EXPECT_EQ(by_name.error().text(), "No such file or directory (os error 2)");
}

// The one descriptor asked for stays open under its number, other close-on-exec ones do not;
// the variables asked for replace this process's of the same name; a failed start says why.
TEST(Spawn, AnInheritedDescriptorAndVariablesReachTheProgram) {
    int kept[2], other[2];
    ASSERT_EQ(port::open_cloexec_pipe(kept), 0);
    ASSERT_EQ(port::open_cloexec_pipe(other), 0);
    setenv("ZENAK_SPAWN_TEST", "parent's", 1);
    const std::string script = "printf '%s|%s|' \"$ZENAK_SPAWN_TEST\" \"$ZENAK_SPAWN_ADDED\" >&" +
                               std::to_string(kept[1]) + "; (printf x >&" + std::to_string(other[1]) +
                               ") 2>/dev/null || printf closed >&" + std::to_string(kept[1]);
    auto pid = spawn_process(
        {"/bin/sh", {"-c", script}, -1, kept[1], {{"ZENAK_SPAWN_TEST", "child's"}, {"ZENAK_SPAWN_ADDED", "new"}}});
    unsetenv("ZENAK_SPAWN_TEST");
    close(kept[1]);
    close(other[1]);
    ASSERT_TRUE(pid.ok()) << pid.error().text();
    ASSERT_TRUE(wait_for_process(*pid).ok());
    std::string seen(64, '\0');
    seen.resize(static_cast<size_t>(std::max<ssize_t>(0, read(kept[0], seen.data(), seen.size()))));
    EXPECT_EQ(seen, "child's|new|closed");
    char byte;
    EXPECT_EQ(read(other[0], &byte, 1), 0);
    close(kept[0]);
    close(other[0]);

    int start_error = 0;
    test::TempDir dir;
    test::write_text(dir.path() / "not-a-program",
                     "\x7f"
                     "ELF junk");
    fs::permissions(dir.path() / "not-a-program", fs::perms::owner_all);
    EXPECT_FALSE(spawn_process({dir.path() / "not-a-program", {}}, &start_error).ok());
    EXPECT_EQ(start_error, ENOEXEC);
}

TEST(Spawn, WaitingForNoChildIsAnError) {
    auto end = wait_for_process(getpid());
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().text(), "No child processes (os error 10)");
}

}  // namespace
}  // namespace zenak::port
