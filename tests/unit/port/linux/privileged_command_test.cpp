// The Linux privileged runner, with a stand-in for pkexec that records what it was given.
#include "port/privileged_command.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "updater/test_helpers.h"

namespace zenak::port {
namespace {

namespace fs = std::filesystem;

class PrivilegedCommandTest : public testing::Test {
protected:
    // A stand-in elevation program: writes each argument in brackets and then its standard
    // input to the record, and ends with `status`.
    fs::path standin(int status) {
        const fs::path program = dir.path() / ("elevate-" + std::to_string(status));
        test::write_text(program, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record.string() +
                                      "'\ncat >> '" + record.string() + "'\nexit " + std::to_string(status) + "\n");
        fs::permissions(program, fs::perms::owner_all);
        return program;
    }

    test::TempDir dir;
    fs::path record = dir.path() / "record.txt";
};

TEST_F(PrivilegedCommandTest, TheElevationProgramStartsTheCommandWithItsArgumentsAndInput) {
    PrivilegedCommand command{"/opt/Zenak 'T'/zenak-terminal", {"--install-update", "/opt/Zenak 'T'", ""}, {}};
    command.write_input = [](int fd) { ASSERT_EQ(write(fd, "package\n\0bytes", 14), 14); };
    auto ran = run_privileged_command(command, standin(0));
    ASSERT_TRUE(ran.ok()) << ran.error().text();
    EXPECT_EQ(test::read_text(record), "[/opt/Zenak 'T'/zenak-terminal][--install-update][/opt/Zenak 'T'][]" +
                                           std::string("package\n\0bytes", 14));
}

TEST_F(PrivilegedCommandTest, FailuresAreErrors) {
    const PrivilegedCommand command{"/bin/true", {}, {}};
    struct Case {
        fs::path elevation_program;
        std::string error;
    };
    const Case cases[] = {
        {standin(126), "pkexec: the command did not succeed (status 126)"},  // authentication refused
        {"elevate", "pkexec: not an absolute path: elevate"},
        {dir.path() / "missing", "pkexec: No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        auto ran = run_privileged_command(command, c.elevation_program);
        ASSERT_FALSE(ran.ok()) << c.elevation_program;
        EXPECT_EQ(ran.error().text(), c.error);
    }
}

// The command may end without reading its input (a refused authentication): the input goes
// to a socket, where a write without a reader is an error that a writer sending with
// MSG_NOSIGNAL gets, not a signal that ends this process.
TEST_F(PrivilegedCommandTest, ACommandThatReadsNoInputDoesNotEndThisProcess) {
    const fs::path quitter = dir.path() / "quitter";
    test::write_text(quitter, "#!/bin/sh\nexit 0\n");
    fs::permissions(quitter, fs::perms::owner_all);
    PrivilegedCommand command{"/bin/true", {}, {}};
    int write_error = 0;
    command.write_input = [&write_error](int fd) {
        const std::string block(1 << 16, 'x');
        for (int i = 0; i < 256 && write_error == 0; ++i) {
            if (send(fd, block.data(), block.size(), MSG_NOSIGNAL) < 0) write_error = errno;
        }
    };
    auto ran = run_privileged_command(command, quitter);
    EXPECT_TRUE(ran.ok());
    EXPECT_TRUE(write_error == EPIPE || write_error == ECONNRESET) << write_error;
}

}  // namespace
}  // namespace zenak::port
