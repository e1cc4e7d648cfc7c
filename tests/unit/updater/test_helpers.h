// Helpers shared by the updater tests: temporary directories, running programs, a test CA
// with a loopback server certificate, the scriptable HTTPS feed server, and minisign keys.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "port/executable_path.h"
#include "port/pipe.h"

extern char** environ;

namespace zenak::test {

namespace fs = std::filesystem;

class TempDir {
public:
    explicit TempDir(const fs::path& parent = fs::temp_directory_path()) {
        std::string pattern = (parent / "zenak-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// This test program's file, links resolved, as /proc/self/exe names it on Linux: from the
// port's path as started, so that it holds where there is no /proc.
inline fs::path this_program() {
    auto path = port::executable_path_as_started();
    if (!path.ok()) throw std::runtime_error(path.error().text());
    return fs::canonical(*path);
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything `fd` gives until its end.
inline std::string read_to_end(int fd) {
    std::string out;
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
    return out;
}

inline void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a directory, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The distribution's interpreter starts much faster than a version-manager shim.
inline std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Runs tools/publish-update with the given arguments.
inline std::vector<std::string> publish_update_command(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {python(), std::string(ZENAK_SOURCE_DIR) + "/tools/publish-update"});
    return arguments;
}

// Starts a program with arguments (no shell, looked up through PATH), standard input from
// /dev/null, standard output into `output_fd` (also standard error with `and_stderr`), or into
// /dev/null when `output_fd` is -1. Returns its process id, or -1 with errno set.
inline pid_t start_program(const std::vector<std::string>& argv, int output_fd, bool and_stderr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
        if (and_stderr) posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

// Runs a program with arguments (no shell) and returns its exit status; output is discarded
// unless `output` is given.
inline int run_program(const std::vector<std::string>& argv, std::string* output = nullptr) {
    int pipe_fds[2];
    if (port::open_cloexec_pipe(pipe_fds) != 0) return -1;
    pid_t pid = start_program(argv, pipe_fds[1], true);
    close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    close(pipe_fds[0]);
    if (output) *output = text;
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void must_run(const std::vector<std::string>& argv) {
    std::string output;
    if (run_program(argv, &output) != 0) {
        throw std::runtime_error("command failed: " + argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + "\n" + output);
    }
}

// A CA and a server certificate for 127.0.0.1 and 127.0.0.2 (and no host name), made once per
// test program.
struct TestPki {
    fs::path dir;
    fs::path ca_cert;
    fs::path server_cert;
    fs::path server_key;
    std::string ca_pem;
};

inline const TestPki& test_pki() {
    static TempDir dir;
    static TestPki pki = [] {
        TestPki p;
        p.dir = dir.path();
        p.ca_cert = p.dir / "ca.pem";
        p.server_cert = p.dir / "server.pem";
        p.server_key = p.dir / "server.key";
        fs::path ca_key = p.dir / "ca.key";
        fs::path csr = p.dir / "server.csr";
        fs::path ext = p.dir / "server.ext";
        write_text(ext, "subjectAltName=IP:127.0.0.1,IP:127.0.0.2\nbasicConstraints=CA:FALSE\n");
        must_run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                  "-keyout", ca_key.string(), "-out", p.ca_cert.string(), "-days", "2", "-subj", "/CN=Zenak Test CA"});
        must_run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                  p.server_key.string(), "-out", csr.string(), "-subj", "/CN=localhost"});
        must_run({"openssl", "x509", "-req", "-in", csr.string(), "-CA", p.ca_cert.string(), "-CAkey", ca_key.string(),
                  "-CAcreateserial", "-out", p.server_cert.string(), "-days", "2", "-extfile", ext.string()});
        p.ca_pem = read_text(p.ca_cert);
        return p;
    }();
    return pki;
}

// Sets environment variables for one scope, restoring what was there before.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, old] : m_saved) {
            if (old) {
                setenv(name.c_str(), old->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A loopback port with nothing listening on it (bound, then released).
inline int unused_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A Python helper script that prints its port once it listens and ends when its standard
// input closes; stopped when this object goes away.
class ScriptProcess {
public:
    ScriptProcess(const std::string& script_name, std::vector<std::string> arguments) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
        std::string interpreter = python();
        arguments.insert(arguments.begin(),
                         {interpreter, std::string(ZENAK_SOURCE_DIR) + "/tests/unit/updater/" + script_name});
        std::vector<char*> args;
        for (auto& a : arguments) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        int rc = posix_spawnp(&m_pid, interpreter.c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(to_child[0]);
        close(from_child[1]);
        m_stdin = to_child[1];
        if (rc != 0) throw std::runtime_error("cannot start python3");
        std::string line;
        char c;
        while (read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(from_child[0]);
        m_port = std::atoi(line.c_str());
        if (m_port == 0) throw std::runtime_error(script_name + " did not start");
    }
    ~ScriptProcess() {
        close(m_stdin);
        int status;
        waitpid(m_pid, &status, 0);
    }
    ScriptProcess(const ScriptProcess&) = delete;
    ScriptProcess& operator=(const ScriptProcess&) = delete;

    int port() const { return m_port; }

private:
    pid_t m_pid = 0;
    int m_stdin = -1;
    int m_port = 0;
};

struct FeedServerOptions {
    std::string bind = "127.0.0.1";  // a loopback address the test certificate names
    bool plain = false;              // plain HTTP instead of HTTPS
};

// The scriptable HTTPS server of feed_server.py, stopped when this object goes away.
class FeedServer {
public:
    explicit FeedServer(FeedServerOptions options = {}) : m_options(std::move(options)) {
        const TestPki& pki = test_pki();
        m_routes = m_dir.path() / "routes.json";
        m_log = m_dir.path() / "requests.log";
        set_routes(nlohmann::json::object());
        write_text(m_log, "");
        std::vector<std::string> arguments = {"--routes",     m_routes.string(), "--log",
                                              m_log.string(), "--bind",          m_options.bind};
        if (m_options.plain) {
            arguments.push_back("--plain");
        } else {
            arguments.insert(arguments.end(), {"--cert", pki.server_cert.string(), "--key", pki.server_key.string()});
        }
        m_process.emplace("feed_server.py", std::move(arguments));
    }

    int port() const { return m_process->port(); }
    std::string url(const std::string& path) const {
        return std::string(m_options.plain ? "http" : "https") + "://" + m_options.bind + ":" + std::to_string(port()) +
               path;
    }
    void set_routes(const nlohmann::json& routes) { write_text(m_routes, routes.dump()); }
    const fs::path& dir() const { return m_dir.path(); }

    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(m_log);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        }
        return out;
    }
    // The values a request carried for one header name (case-insensitive).
    static std::vector<std::string> header_values(const nlohmann::json& request, std::string name) {
        auto lower = [](std::string s) {
            for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return s;
        };
        std::vector<std::string> values;
        for (const auto& pair : request["headers"]) {
            if (lower(pair[0].get<std::string>()) == lower(name)) values.push_back(pair[1]);
        }
        return values;
    }

private:
    FeedServerOptions m_options;
    TempDir m_dir;
    fs::path m_routes;
    fs::path m_log;
    std::optional<ScriptProcess> m_process;
};

// The CONNECT proxy of connect_proxy.py; requests() lists the request lines it was sent.
class ConnectProxy {
public:
    ConnectProxy()
        : m_log(write_empty(m_dir.path() / "proxy.log")), m_process("connect_proxy.py", {"--log", m_log.string()}) {}

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_process.port()); }
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }

private:
    static fs::path write_empty(const fs::path& path) {
        write_text(path, "");
        return path;
    }
    TempDir m_dir;
    fs::path m_log;
    ScriptProcess m_process;
};

// A minisign key pair made by the real tool, without a password.
struct MinisignKey {
    fs::path public_key_file;
    fs::path secret_key_file;
    std::string public_key_text;  // the .pub file's content
};

inline MinisignKey make_minisign_key(const fs::path& dir, const std::string& name = "key") {
    MinisignKey key;
    key.public_key_file = dir / (name + ".pub");
    key.secret_key_file = dir / (name + ".key");
    must_run({"minisign", "-G", "-W", "-f", "-p", key.public_key_file.string(), "-s", key.secret_key_file.string()});
    key.public_key_text = read_text(key.public_key_file);
    return key;
}

enum class SignatureFormat { Prehashed, Legacy };

// Signs a file and returns the .minisig text.
inline std::string minisign_sign(const MinisignKey& key, const fs::path& file,
                                 SignatureFormat format = SignatureFormat::Prehashed,
                                 const std::string& trusted_comment = "timestamp:1714550400\tfile:package") {
    fs::path signature = file.string() + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S",           "-s", key.secret_key_file.string(),
                                     "-m",       file.string(),  "-x", signature.string(),
                                     "-t",       trusted_comment};
    if (format == SignatureFormat::Legacy) argv.push_back("-l");
    must_run(argv);
    return read_text(signature);
}

}  // namespace zenak::test
