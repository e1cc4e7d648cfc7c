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

// Moves `fd` to the free number `number`, close-on-exec, as every descriptor of this program is.
void move_to(int fd, int number) {
    ASSERT_EQ(fcntl(number, F_GETFD), -1) << number << " is taken";
    ASSERT_EQ(dup2(fd, number), number);
    ASSERT_EQ(fcntl(number, F_SETFD, FD_CLOEXEC), 0);
    close(fd);
}

// Moves both ends of a pipe above the numbers the cases below choose, close-on-exec.
void lift(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        int lifted = fcntl(fds[i], F_DUPFD_CLOEXEC, 10);
        ASSERT_GE(lifted, 10);
        close(fds[i]);
        fds[i] = lifted;
    }
}

// The inherited descriptor reaches the program under its target number, open across exec
// although close-on-exec here, whatever its own number: another one, the same one, or the
// number standard input comes from. Its own number stays closed in the program unless it is
// the target, and so do the other close-on-exec descriptors (here 5). (The shell takes
// descriptor numbers of one digit, hence the small ones.)
TEST(Spawn, TheInheritedDescriptorIsOpenUnderItsTargetNumber) {
    struct Case {
        const char* what;
        int source;
        int target;
        int standard_input;  // -1: none
        std::string expected;
    };
    const Case cases[] = {
        {"another number", 8, 6, -1, "at 6;source closed;"},
        {"the same number", 7, 7, -1, "at 7;source open;"},
        {"the number standard input comes from", 8, 7, 7, "at 7;source closed;input"},
        // This process's standard input stands aside meanwhile; in the program 0 is the input.
        {"standard input's own number, while standard input comes from elsewhere", 0, 6, 8, "at 6;source open;input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int report[2], input[2], other[2];
        ASSERT_EQ(pipe(report), 0);
        ASSERT_EQ(pipe(input), 0);
        ASSERT_EQ(port::open_cloexec_pipe(other), 0);
        lift(report), lift(input), lift(other);
        move_to(other[1], 5);
        other[1] = 5;
        ASSERT_EQ(write(input[1], "input", 5), 5);
        close(input[1]);
        if (c.standard_input >= 0) move_to(input[0], c.standard_input);
        const int own_input = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10);
        ASSERT_GE(own_input, 0);
        if (c.source == STDIN_FILENO) close(STDIN_FILENO);
        move_to(report[1], c.source);
        const std::string target = std::to_string(c.target), source = std::to_string(c.source);
        const std::string script = "{ printf 'at %s;' " + target + "; if (: >&" + source +
                                   ") 2>/dev/null; then printf 'source open;'; " +
                                   "else printf 'source closed;'; fi; (printf x >&" + std::to_string(other[1]) +
                                   ") 2>/dev/null || :; " + (c.standard_input >= 0 ? "cat; " : "") + "} >&" + target;
        auto pid = spawn_process({"/bin/sh", {"-c", script}, c.standard_input, {c.source, c.target}});
        close(c.source);
        ASSERT_EQ(dup2(own_input, STDIN_FILENO), STDIN_FILENO);
        close(own_input);
        if (c.standard_input >= 0) close(c.standard_input);
        if (c.standard_input < 0) close(input[0]);
        close(other[1]);
        ASSERT_TRUE(pid.ok()) << pid.error().text();
        auto end = wait_for_process(*pid);
        ASSERT_TRUE(end.ok() && end->succeeded());
        EXPECT_EQ(test::read_to_end(report[0]), c.expected);
        EXPECT_EQ(test::read_to_end(other[0]), "") << "another close-on-exec descriptor reached the program";
        close(report[0]);
        close(other[0]);
    }
}

// The variables asked for replace this process's of the same name; a target among the
// standard streams is refused; a failed start says why.
TEST(Spawn, VariablesReachTheProgramAndAFailedStartSaysWhy) {
    test::TempDir dir;
    const fs::path out = dir.path() / "out";
    setenv("ZENAK_SPAWN_TEST", "parent's", 1);
    auto pid = spawn_process({"/bin/sh",
                              {"-c", "printf '%s|%s' \"$ZENAK_SPAWN_TEST\" \"$ZENAK_SPAWN_ADDED\" > \"$0\"", out},
                              -1,
                              {},
                              {{"ZENAK_SPAWN_TEST", "child's"}, {"ZENAK_SPAWN_ADDED", "new"}}});
    unsetenv("ZENAK_SPAWN_TEST");
    ASSERT_TRUE(pid.ok()) << pid.error().text();
    ASSERT_TRUE(wait_for_process(*pid).ok());
    EXPECT_EQ(test::read_text(out), "child's|new");

    int fds[2];
    ASSERT_EQ(port::open_cloexec_pipe(fds), 0);
    for (int target : {-1, 0, 2}) {
        int start_error = 0;
        EXPECT_FALSE(spawn_process({"/bin/sh", {"-c", "exit 0"}, -1, {fds[1], target}}, &start_error).ok()) << target;
        EXPECT_EQ(start_error, EINVAL) << target;
    }
    close(fds[0]);
    close(fds[1]);

    int start_error = 0;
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
