// The macOS backend's single-instance lock (plain POSIX), run on Linux.
#include "platform/macos/instance_lock.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"

extern char** environ;

namespace zenak::platform::macos {
namespace {

namespace fs = std::filesystem;

struct TempDir : macos_test::TempDir {
    TempDir() : macos_test::TempDir("instance-lock") {}
};

bool take(InstanceLock& lock, const fs::path& file) {
    Result<bool> taken = lock.try_acquire(file);
    EXPECT_TRUE(taken.ok()) << taken.error().text();
    return taken.ok() && *taken;
}

// One holder at a time, in this process (each lock is its own open file) and in another; a
// released lock is free at once, and the holder's id is readable to the launch that lost.
TEST(InstanceLock, OneHolderAtATime) {
    TempDir dir;
    const fs::path file = dir.path / "instance.lock";
    InstanceLock first;
    ASSERT_TRUE(take(first, file));
    EXPECT_EQ(instance_lock_holder(file), getpid());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    InstanceLock second;
    EXPECT_FALSE(take(second, file));
    const pid_t child = fork();
    if (child == 0) {
        InstanceLock other;
        Result<bool> taken = other.try_acquire(file);
        _exit(taken.ok() ? (*taken ? 1 : 0) : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process took the held lock";

    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_TRUE(take(second, file));
}

// A program started while the lock is held does not keep it once this process lets it go: a
// restart's successor must find it free.
TEST(InstanceLock, AStartedProgramDoesNotInheritIt) {
    TempDir dir;
    const fs::path file = dir.path / "instance.lock";
    InstanceLock holder;
    ASSERT_TRUE(take(holder, file));
    pid_t sleeper = -1;
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
    holder.release();

    InstanceLock successor;
    EXPECT_TRUE(take(successor, file));
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

// A link in place of the file is refused, never followed to whatever it names.
TEST(InstanceLock, ALinkInPlaceOfTheFileIsRefused) {
    TempDir dir;
    const fs::path target = dir.path / "elsewhere";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, dir.path / "instance.lock");
    InstanceLock lock;
    Result<bool> taken = lock.try_acquire(dir.path / "instance.lock");
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().text().rfind((dir.path / "instance.lock").string() + ": ", 0), 0u) << taken.error().text();
    std::ifstream in(target);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
}

// Only a whole id that a holder wrote names a process: an empty, partly written or foreign
// file names none.
TEST(InstanceLock, HolderIdIsReadOnlyWhenWhole) {
    struct Case {
        const char* content;
        std::optional<pid_t> holder;
    };
    const Case cases[] = {
        {"4242\n", 4242},      {"", std::nullopt},     {"42", std::nullopt},    {"abc\n", std::nullopt},
        {"0\n", std::nullopt}, {"-7\n", std::nullopt}, {"12x\n", std::nullopt},
    };
    TempDir dir;
    const fs::path file = dir.path / "instance.lock";
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::trunc) << c.content;
        EXPECT_EQ(instance_lock_holder(file), c.holder) << '"' << c.content << '"';
    }
    EXPECT_EQ(instance_lock_holder(dir.path / "missing"), std::nullopt);
}

}  // namespace
}  // namespace zenak::platform::macos
