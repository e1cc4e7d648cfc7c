// The system's names of signals and texts of error numbers, as the rollback notice shows them.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "port/error_text.h"

namespace zenak::port {
namespace {

TEST(SignalName, NamesASignalAsCSpellsIt) {
    struct Case {
        int number;
        const char* name;
    };
    const Case cases[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGKILL, "SIGKILL"},
        {SIGTERM, "SIGTERM"}, {SIGPIPE, "SIGPIPE"}, {SIGUSR2, "SIGUSR2"}, {SIGHUP, "SIGHUP"},
    };
    for (const Case& c : cases) EXPECT_EQ(signal_name(c.number), c.name) << c.number;
}

// A negated signal number such as -11 is not taken for the signal, and a number far past the last
// signal gives nullopt too.
TEST(SignalName, ANumberThatIsNoSignalHasNoName) {
    for (int number : {0, -1, -11, 100000}) EXPECT_EQ(signal_name(number), std::nullopt) << number;
}

// strerror would make up a text such as "Unknown error 987654" for an unknown number; here the
// caller gets nullopt and can tell that there is no description. The texts are compared exactly,
// in their untranslated English form.
TEST(KnownErrorDescription, GivesTheLibrarysTextOrNothing) {
    EXPECT_EQ(known_error_description(ENOENT), "No such file or directory");
    EXPECT_EQ(known_error_description(EACCES), "Permission denied");
    EXPECT_EQ(known_error_description(ENOEXEC), "Exec format error");
    for (int number : {987654, -3}) EXPECT_EQ(known_error_description(number), std::nullopt) << number;
}

}  // namespace
}  // namespace zenak::port
