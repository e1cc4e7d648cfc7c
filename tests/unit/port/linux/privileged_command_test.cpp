// The Linux privileged runner, with a stand-in for pkexec that records what it was given.
#include "port/privileged_command.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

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

#if defined(ZENAK_PKEXEC_STANDIN)

// The application ends (the withdraw flag) while pkexec still waits for the user: pkexec is
// ended, the command never runs, and the input's writer, blocked on a full socket, is let go.
// Once the command runs it is never cut off: it runs to its end and its work counts.
TEST_F(PrivilegedCommandTest, AnEndingApplicationWithdrawsOnlyAPromptStillOpen) {
    const fs::path started = dir.path() / "started", go = dir.path() / "go", ran = dir.path() / "ran";
    setenv("ZENAK_STANDIN_STARTED", started.c_str(), 1);
    setenv("ZENAK_STANDIN_GO", go.c_str(), 1);
    const std::string input(4 << 20, 'p');  // more than a socket holds
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "the command runs" : "the prompt is open");
        fs::remove(started);
        fs::remove(ran);
        if (answered) test::write_text(go, "");
        auto withdraw = std::make_shared<std::atomic<bool>>(false);
        PrivilegedCommand command{
            "/bin/sh", {"-c", "echo ran > '" + ran.string() + "'; sleep 0.3; cat > /dev/null"}, {}, withdraw};
        command.write_input = [&input](int fd) {
            for (std::size_t at = 0; at < input.size();) {
                const ssize_t sent = send(fd, input.data() + at, input.size() - at, MSG_NOSIGNAL);
                if (sent <= 0) return;
                at += static_cast<std::size_t>(sent);
            }
        };
        std::optional<Result<void>> result;
        std::thread runner([&] { result = run_privileged_command(command, ZENAK_PKEXEC_STANDIN); });
        const fs::path sign = answered ? ran : started;
        while (!fs::exists(sign) || test::read_text(sign).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        withdraw->store(true);
        runner.join();
        const pid_t pid = std::stoi(test::read_text(started));
        EXPECT_EQ(kill(pid, 0), -1) << "pkexec was not waited for";
        if (answered) {
            EXPECT_TRUE(result->ok()) << result->error().text();
        } else {
            ASSERT_FALSE(result->ok());
            EXPECT_EQ(result->error().text(), "pkexec: the prompt was withdrawn as the application ends");
            EXPECT_FALSE(fs::exists(ran)) << "the command ran after all";
            EXPECT_EQ(test::read_text(started), std::to_string(pid) + "\n") << "pkexec went on waiting";
        }
    }
    unsetenv("ZENAK_STANDIN_STARTED");
    unsetenv("ZENAK_STANDIN_GO");
}

#endif  // ZENAK_PKEXEC_STANDIN

}  // namespace
}  // namespace zenak::port
