// The real polkit on the system bus, for tests that run the real /usr/bin/pkexec (set-user-ID
// root, so it takes the system bus at its fixed address and nothing from the environment).
// On a fresh machine (a container as root, no systemd) no system bus runs: SystemPolkit
// starts dbus-daemon and polkitd when they are missing and stops only what it started. It
// installs a polkit action for the duration and removes it again. One test at a time uses
// the system-wide state, across build trees too (a lock file under /run).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "updater/test_helpers.h"

namespace zenak::test {

inline constexpr const char* k_pkexec = "/usr/bin/pkexec";
inline constexpr const char* k_polkitd = "/usr/lib/polkit-1/polkitd";
inline constexpr const char* k_system_bus_socket = "/run/dbus/system_bus_socket";
inline constexpr const char* k_polkit_actions = "/usr/share/polkit-1/actions";

// Why the real pkexec cannot run on this machine, for what scripts/bootstrap cannot install:
// root to start the system daemons and to run the test as another user, and set-user-ID
// programs that take effect. Empty when it can.
inline std::optional<std::string> real_pkexec_unavailable() {
    if (geteuid() != 0) return "starting the system bus and polkitd and running as nobody need root";
    if (!std::filesystem::exists("/proc/self/status")) return "no /proc: polkit and pkexec are Linux's";
    if (read_text("/proc/self/status").find("\nNoNewPrivs:\t1") != std::string::npos) {
        return "this process runs with no_new_privs: pkexec would not become root";
    }
    struct statvfs info;
    if (statvfs("/usr/bin", &info) == 0 && (info.f_flag & ST_NOSUID)) {
        return "/usr/bin is mounted nosuid: pkexec would not become root";
    }
    return std::nullopt;
}

// Starts `argv` in the background (start_program); its standard output goes into a pipe whose
// read end goes to `out`, or to /dev/null without one.
inline pid_t spawn(const std::vector<std::string>& argv, int* out = nullptr) {
    int fds[2] = {-1, -1};
    if (out && pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    pid_t pid = start_program(argv, fds[1], false);
    const int error = errno;
    if (out) close(fds[1]);
    if (pid < 0) {
        if (out) close(fds[0]);
        throw std::runtime_error(argv[0] + ": " + std::strerror(error));
    }
    if (out) *out = fds[0];
    return pid;
}

// The first line `fd` gives (without its newline); empty at its end.
inline std::string read_line(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

inline void stop_process(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Waits up to 20 seconds for `ready`.
template <typename Ready>
bool wait_until(Ready ready) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        if (ready()) return true;
    }
    return false;
}

class SystemPolkit {
public:
    // Makes polkit answer for `action_id`, defined by `policy` (a policyconfig document).
    SystemPolkit(const std::string& action_id, const std::string& policy)
        : m_action_file(fs::path(k_polkit_actions) / (action_id + ".policy")) {
        for (const char* program :
             {k_pkexec, k_polkitd, "/usr/bin/dbus-daemon", "/usr/bin/dbus-send", "/usr/bin/pkaction"}) {
            if (access(program, X_OK) != 0) {
                throw std::runtime_error(std::string(program) + " is missing: scripts/bootstrap installs it");
            }
        }
        m_lock = open("/run/zenak-terminal-system-polkit-test.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_lock < 0 || flock(m_lock, LOCK_EX) != 0)
            throw std::runtime_error("lock: " + std::string(std::strerror(errno)));
        try {
            start(action_id, policy);
        } catch (...) {
            stop();
            throw;
        }
    }
    ~SystemPolkit() { stop(); }
    SystemPolkit(const SystemPolkit&) = delete;
    SystemPolkit& operator=(const SystemPolkit&) = delete;

private:
    static bool bus_answers() {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, k_system_bus_socket, sizeof address.sun_path - 1);
        bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return answers;
    }

    static bool polkit_on_bus() {
        std::string output;
        run_program({"/usr/bin/dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.PolicyKit1"},
                    &output);
        return output.find("boolean true") != std::string::npos;
    }

    void start(const std::string& action_id, const std::string& policy) {
        // Before polkitd starts, so that it reads the action at once; a running one notices
        // the new file by itself.
        if (!fs::is_directory(k_polkit_actions))
            throw std::runtime_error(std::string(k_polkit_actions) + " is missing");
        write_text(m_action_file, policy);
        if (!bus_answers()) {
            // A socket that nobody answers on is what a bus that was killed leaves.
            std::error_code ignored;
            if (fs::is_socket(k_system_bus_socket, ignored)) fs::remove(k_system_bus_socket, ignored);
            fs::create_directories("/run/dbus");
            m_bus = spawn({"/usr/bin/dbus-daemon", "--system", "--nofork", "--nopidfile", "--print-address=1"},
                          &m_bus_output);
            // Printed once it listens.
            if (read_line(m_bus_output).empty()) throw std::runtime_error("dbus-daemon --system did not start");
        }
        if (!polkit_on_bus()) {
            m_polkitd = spawn({k_polkitd, "--no-debug"});
            if (!wait_until(polkit_on_bus)) throw std::runtime_error("polkitd did not take its name on the system bus");
        }
        bool known = wait_until([&] { return run_program({"/usr/bin/pkaction", "--action-id", action_id}) == 0; });
        if (!known) throw std::runtime_error("polkitd does not know the action " + action_id);
    }

    void stop() {
        std::error_code ignored;
        fs::remove(m_action_file, ignored);
        if (m_polkitd > 0) stop_process(m_polkitd);
        if (m_bus > 0) {
            stop_process(m_bus);
            fs::remove(k_system_bus_socket, ignored);
        }
        if (m_bus_output >= 0) close(m_bus_output);
        m_polkitd = m_bus = 0;
        m_bus_output = -1;
        if (m_lock >= 0) close(m_lock);
        m_lock = -1;
    }

    fs::path m_action_file;
    int m_lock = -1;
    pid_t m_bus = 0;
    int m_bus_output = -1;
    pid_t m_polkitd = 0;
};

}  // namespace zenak::test
