#include "process/restart.h"
#include "process/process_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge/fake_host.h"
#include "updater/package_builder.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(RestartProgram, TheBundleDeclarationWins) {
    test::TempDir dir;
    fs::path app = dir.path() / "Zenak Terminal.app";
    test::write_text(app / "Contents/Info.plist",
                     test::info_plist("com.oskelvarin.zenak-terminal", "zenak-terminal-2"));
    fs::path flat = dir.path() / "flat";
    test::write_text(flat / "Info.plist", test::info_plist("com.oskelvarin.zenak-terminal", "renamed"));
    fs::path broken = dir.path() / "Broken.app";
    test::write_text(broken / "Contents/Info.plist",
                     "<plist><dict><key>CFBundleExecutable</key><integer>1</integer></dict></plist>");

    const std::pair<fs::path, fs::path> cases[] = {
        {app / "Contents/MacOS/zenak-terminal", app / "Contents/MacOS/zenak-terminal-2"},
        {flat / "zenak-terminal", flat / "renamed"},
        {broken / "Contents/MacOS/zenak-terminal", broken / "Contents/MacOS/zenak-terminal"},
        {dir.path() / "plain/zenak-terminal", dir.path() / "plain/zenak-terminal"},
        {dir.path() / "MacOS/zenak-terminal", dir.path() / "MacOS/zenak-terminal"},
    };
    for (const auto& [executable, program] : cases) EXPECT_EQ(restart_program_for(executable), program) << executable;
}

// A declared name that leads out of the executable's directory is not followed: the restart
// starts the executable itself.
TEST(RestartProgram, ANameWithASlashOrDotDotIsRefused) {
    test::TempDir dir;
    const char* names[] = {"../zenak-terminal", "..", "/bin/sh", "sub/zenak-terminal", "zenak..terminal", ""};
    for (const char* name : names) {
        fs::path app = dir.path() / "app";
        test::write_text(app / "Contents/Info.plist", test::info_plist("com.oskelvarin.zenak-terminal", name));
        test::write_text(dir.path() / "flat/Info.plist", test::info_plist("com.oskelvarin.zenak-terminal", name));
        EXPECT_EQ(restart_program_for(app / "Contents/MacOS/zenak-terminal"), app / "Contents/MacOS/zenak-terminal")
            << name;
        EXPECT_EQ(restart_program_for(dir.path() / "flat/zenak-terminal"), dir.path() / "flat/zenak-terminal") << name;
    }
}

// Runs the restart for real in a child: it must start the new program with the arguments
// minus the first and end with status 0.
TEST(RestartProcess, StartsTheDeclaredProgramWithTheSameArgumentsAndExitsWithZero) {
    test::TempDir dir;
    fs::path app = dir.path() / "My App.app";
    fs::path record = dir.path() / "record.txt";
    test::write_text(app / "Contents/Info.plist", test::info_plist("com.oskelvarin.zenak-terminal", "new exe"));
    test::write_text(app / "Contents/MacOS/new exe",
                     "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record.string() + "'\n");
    fs::permissions(app / "Contents/MacOS/new exe", fs::perms::owner_all);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) { restart_process(Result<fs::path>(app / "Contents/MacOS/old exe"), {"--flag", "two words", ""}); }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The started program writes one argument at a time: wait for all of them, not the first.
    const std::string expected = "[--flag][two words][]";
    for (int i = 0; i < 250 && test::read_text(record) != expected; ++i) usleep(20000);
    EXPECT_EQ(test::read_text(record), expected);
}

// The arguments a restart passes on are main()'s, the program path left out, kept as they were
// given (empty ones and spaces included) and unchanged by what the caller does to argv after.
TEST(ProcessArguments, AreMainsArgumentsAfterTheProgramPath) {
    char program[] = "/opt/zenak-terminal";
    char flag[] = "--flag";
    char empty[] = "";
    char words[] = "two words";
    char* argv[] = {program, flag, empty, words, nullptr};
    record_process_arguments(4, argv);
    flag[0] = 'X';
    EXPECT_EQ(current_process_arguments(), (std::vector<std::string>{"--flag", "", "two words"}));
    record_process_arguments(1, argv);
    EXPECT_EQ(current_process_arguments(), std::vector<std::string>{});
}

TEST(RestartProcess, WithoutAStartingPathNothingStartsAndTheProcessStillEndsWithZero) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) restart_process(Result<fs::path>(Error("link")), {});
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Ends a child with end_process, with text left in the standard output buffer and an exit
// handler that writes too: skipping the teardown runs no handler (a worker thread may still use
// what it would tear down) but still flushes what was written.
TEST(EndProcess, SkippingTheTeardownRunsNoExitHandlerButFlushesOutput) {
    struct Case {
        Teardown teardown;
        std::string output;
    };
    const Case cases[] = {{Teardown::run, "buffered\nhandler\n"}, {Teardown::skip, "buffered\n"}};
    for (const Case& c : cases) {
        test::TempDir dir;
        const fs::path out = dir.path() / "out.txt";
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(90);
            std::setvbuf(stdout, nullptr, _IOFBF, 4096);
            std::atexit([] { std::fputs("handler\n", stdout); });
            std::fputs("buffered\n", stdout);
            end_process(3, c.teardown);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_EQ(test::read_text(out), c.output);
    }
}

class ProcessCommands : public ::testing::Test {
protected:
    void install(bool loop_running) {
        ProcessControl control;
        control.request_exit = [this, loop_running](int code) {
            events.push_back("request " + std::to_string(code));
            return loop_running;
        };
        control.exit_cleanup = [this] { events.push_back("cleanup"); };
        control.restart_now = [this] { events.push_back("restart"); };
        control.exit_now = [this](int code) { events.push_back("exit " + std::to_string(code)); };
        harness.bridge->registry().add(make_process_group(std::move(control), mark));
    }

    std::string call(const std::string& name, const json& body) {
        std::optional<std::string> reply;
        InvokeRequest request;
        request.command = "plugin:process|" + name;
        request.callback = 1;
        request.error = 2;
        request.origin_url = "https://terminal.example.com/";
        request.body = body;
        request.invoke_key = testing::k_test_key;
        harness.bridge->route(testing::k_main_view, std::move(request),
                              [&](InvokeReply r) { reply = std::string(r.is_error() ? "error " : "ok ") + r.text(); });
        harness.host.drain();
        return reply.value_or("no reply");
    }

    testing::BridgeHarness harness{{"plugin:process|restart", "plugin:process|exit"}};
    std::shared_ptr<RestartMark> mark = std::make_shared<RestartMark>();
    std::vector<std::string> events;
};

TEST_F(ProcessCommands, RestartMarksAndAsksTheLoopToExit) {
    install(true);
    EXPECT_EQ(call("restart", json::object()), "ok null");
    EXPECT_TRUE(mark->is_set());
    EXPECT_EQ(events, std::vector<std::string>{"request 2147483647"});
}

TEST_F(ProcessCommands, WithoutAnEventLoopRestartCleansUpAndRestartsAtOnce) {
    install(false);
    EXPECT_EQ(call("restart", json::object()), "ok null");
    EXPECT_EQ(events, (std::vector<std::string>{"request 2147483647", "cleanup", "restart"}));
    events.clear();
    EXPECT_EQ(call("exit", {{"code", -3}}), "ok null");
    EXPECT_EQ(events, (std::vector<std::string>{"request -3", "cleanup", "exit -3"}));
}

// The restart at once, for when the event loop is gone, tells a watching predecessor that the
// restart was asked for, as the ordinary restart does: else the watcher would take the good
// version's end for a failure and put the previous one back. Runs in a child, which restarts
// this test program with arguments that run no test. The child is forked before anything starts
// a thread (the bridge's workers): a fork taken while another thread holds a lock, the
// allocator's under the sanitizers, leaves the child stuck on it.
TEST(ProcessCommandsRestartAtOnce, TellsTheWatcher) {
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        const char* argv[] = {"restart_test", "--gtest_filter=-*", nullptr};
        record_process_arguments(2, argv);
        testing::BridgeHarness harness{{"plugin:process|restart"}};
        ProcessControl control;
        control.request_exit = [](int) { return false; };
        control.restarted = [fd = report[1]] { (void)!write(fd, "S", 1); };
        harness.bridge->registry().add(make_process_group(std::move(control), std::make_shared<RestartMark>()));
        InvokeRequest request;
        request.command = "plugin:process|restart";
        request.callback = 1;
        request.error = 2;
        request.origin_url = "https://terminal.example.com/";
        request.body = json::object();
        request.invoke_key = testing::k_test_key;
        harness.bridge->route(testing::k_main_view, std::move(request), [](InvokeReply) {});
        harness.host.drain();
        std::_Exit(90);  // not reached: the restart ends the process
    }
    close(report[1]);
    // A child that hangs fails the test within a minute instead of holding it to ctest's limit.
    pollfd readable{report[0], POLLIN, 0};
    char byte = 0;
    EXPECT_TRUE(poll(&readable, 1, 60000) == 1 && read(report[0], &byte, 1) == 1);
    EXPECT_EQ(byte, 'S');
    close(report[0]);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 600 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i) usleep(100000);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the restarting process did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProcessCommands, ExitTakesASigned32BitCode) {
    install(true);
    EXPECT_EQ(call("exit", {{"code", 7}}), "ok null");
    EXPECT_EQ(call("exit", {{"code", 2147483648ll}}),
              "error \"invalid args `code` for command `exit`: invalid value: integer `2147483648`, expected i32\"");
    EXPECT_EQ(call("exit", {{"code", 1.5}}),
              "error \"invalid args `code` for command `exit`: invalid type: floating point `1.5`, expected i32\"");
    EXPECT_EQ(events, std::vector<std::string>{"request 7"});
    EXPECT_FALSE(mark->is_set());
}

}  // namespace
}  // namespace zenak
