// Starting a program where a dup2 file action from a descriptor onto its own number leaves
// close-on-exec set, as some Darwin versions do (posix_spawn_file_actions_addinherit_np is
// Darwin's own way to clear it). glibc clears it, so this test links with
// --wrap=posix_spawn_file_actions_adddup2 (tests/unit/CMakeLists.txt) and drops such an
// action here; every other one reaches glibc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "port/pipe.h"
#include "port/spawn.h"
#include "updater/restart_watch.h"
#include "updater/test_helpers.h"

extern "C" int __real_posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int fd, int new_fd);

namespace {
int g_self_dups = 0;
}  // namespace

extern "C" int __wrap_posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int fd, int new_fd) {
    if (fd != new_fd) return __real_posix_spawn_file_actions_adddup2(actions, fd, new_fd);
    ++g_self_dups;
    return 0;
}

namespace zenak {
namespace {

// The restart's report pipe reaches the new version, so that a version that comes up is not
// rolled back for want of it.
TEST(SpawnWithoutSelfDup, TheRestartedVersionCanReport) {
    int start_error = 0;
    auto child = start_watched("/bin/sh", {"-c", "printf R >&\"$ZENAK_START_REPORT_FD\""}, start_error);
    ASSERT_TRUE(child.ok()) << child.error().text();
    int status = 0;
    ASSERT_EQ(waitpid(child->pid, &status, 0), child->pid);
    EXPECT_EQ(test::read_to_end(child->report_fd), "R");
    close(child->report_fd);
    EXPECT_EQ(g_self_dups, 0);
}

// Also when the descriptor already has the number it is to have in the program.
TEST(SpawnWithoutSelfDup, ADescriptorAtItsTargetNumberIsInherited) {
    int fds[2];
    ASSERT_EQ(port::open_cloexec_pipe(fds), 0);
    const int at = fds[1];
    auto pid = port::spawn_process({"/bin/sh", {"-c", "printf open >&" + std::to_string(at)}, -1, {at, at}});
    close(fds[1]);
    ASSERT_TRUE(pid.ok()) << pid.error().text();
    ASSERT_TRUE(port::wait_for_process(*pid).ok());
    EXPECT_EQ(test::read_to_end(fds[0]), "open");
    close(fds[0]);
    EXPECT_EQ(g_self_dups, 0);
}

}  // namespace
}  // namespace zenak
