// Stands in for pkexec in the tests of the elevated installation:
//
//   pkexec_standin <absolute program path> <arguments...>
//
// Like pkexec it runs the program as root (the tests install it set-user-ID root), with the
// standard streams it was given and an environment of its own: here an empty one, so that a
// program that needs anything from the environment fails. Before that, driven by the
// environment it was started with:
//   ZENAK_STANDIN_STARTED  a file it creates once it runs, holding its process id and a line
//                          "gave up" when it stops waiting for ZENAK_STANDIN_GO
//   ZENAK_STANDIN_GO       a file it waits for (up to 60 seconds, as a user who never answers
//                          the prompt) before going on; after that it ends with 127
//   ZENAK_STANDIN_REFUSE   when set, it ends with 126, as pkexec does when authentication is
//                          refused or cancelled
//   ZENAK_STANDIN_REFUSE_FLAG  likewise, but only when the program's first argument is this
//                          value (a user who grants one administrator prompt and refuses another)
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool exists(const char* path) { return access(path, F_OK) == 0; }

void note(const char* file, const char* mode, const char* text) {
    if (FILE* f = std::fopen(file, mode)) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* started = std::getenv("ZENAK_STANDIN_STARTED");
    if (started) note(started, "w", (std::to_string(getpid()) + "\n").c_str());
    if (const char* go = std::getenv("ZENAK_STANDIN_GO")) {
        const timespec step{0, 10 * 1000 * 1000};
        for (int waited = 0; !exists(go); ++waited) {
            if (waited > 6000) {
                if (started) note(started, "a", "gave up\n");
                return 127;
            }
            nanosleep(&step, nullptr);
        }
    }
    if (std::getenv("ZENAK_STANDIN_REFUSE")) return 126;
    if (const char* flag = std::getenv("ZENAK_STANDIN_REFUSE_FLAG");
        flag && argc > 2 && std::strcmp(argv[2], flag) == 0) {
        return 126;
    }
    if (argc < 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "pkexec_standin: the program must be an absolute path\n");
        return 127;
    }
    if (setgroups(0, nullptr) != 0 || setgid(0) != 0 || setuid(0) != 0) {
        std::fprintf(stderr, "pkexec_standin: cannot become root: %s\n", std::strerror(errno));
        return 127;
    }
    char* no_environment[] = {nullptr};
    execve(argv[1], argv + 1, no_environment);
    std::fprintf(stderr, "pkexec_standin: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
