// The one way the program starts other programs.
#include "port/spawn.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
    auto pid = spawn_process(
        {"/bin/sh", {"-c", "printf '[%s]' \"$@\" > \"$0\"; cat >> \"$0\"", out.string(), "a b", "$HOME", ""}, input[0]});
    close(input[0]);
    ASSERT_TRUE(pid.ok()) << pid.error().text();
    ASSERT_TRUE(wait_for_process(*pid).ok());
    EXPECT_EQ(test::read_text(out), "[a b][$HOME][]from the pipe");

    auto by_name = spawn_process({"sh", {"-c", "exit 0"}});
    ASSERT_FALSE(by_name.ok());
    EXPECT_EQ(by_name.error().text(), "No such file or directory (os error 2)");
}

TEST(Spawn, WaitingForNoChildIsAnError) {
    auto end = wait_for_process(getpid());
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().text(), "No child processes (os error 10)");
}

}  // namespace
}  // namespace zenak::port
