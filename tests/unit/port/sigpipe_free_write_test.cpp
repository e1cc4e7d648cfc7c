// Writing to a pipe whose reader may be gone (the restart watch's report pipe).
#include "port/sigpipe_free_write.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace zenak::port {
namespace {

// SIGPIPE's default action ends the process: a write that raised it would end this test.
struct DefaultPipeSignal {
    struct sigaction previous {};
    DefaultPipeSignal() {
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &default_action, &previous);
    }
    ~DefaultPipeSignal() { sigaction(SIGPIPE, &previous, nullptr); }
};

bool pipe_signal_blocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

TEST(WriteWithoutSigpipe, AGoneReaderIsAnErrorAndTheProcessLivesOn) {
    DefaultPipeSignal default_action;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(write_without_sigpipe(fds[1], "R", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(pipe_signal_blocked()) << "the thread's signal mask is as it was";
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left waiting";
    // A second write fails the same way: nothing of the first one is left over.
    EXPECT_EQ(write_without_sigpipe(fds[1], "S", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

TEST(WriteWithoutSigpipe, AReaderGetsTheBytes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(write_without_sigpipe(fds[1], "RS", 2), 2);
    char got[3] = {};
    EXPECT_EQ(read(fds[0], got, sizeof got), 2);
    EXPECT_STREQ(got, "RS");
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace zenak::port
