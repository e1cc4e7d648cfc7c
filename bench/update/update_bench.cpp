// Drives the updater's download, verification and installation directly, without a window,
// for the update benchmarks; prints one JSON object with its timings and memory.
//
//   zenak-bench-update download URL SIGNATURE_FILE PUBKEY_FILE CA_FILE
//       GET the package into memory and verify its minisign signature (both files as the
//       minisign tool writes them; base64-encoded here as the feed and the build carry them)
//   zenak-bench-update install PACKAGE_FILE BUNDLE_DIR IDENTIFIER
//       read the package into memory (not timed), then install it over BUNDLE_DIR
//   zenak-bench-update touch BYTES
//       allocate and write that many bytes: what holding a package in memory costs by itself
//       on this machine (page faults are expensive under some hypervisors)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_engine.h"
#include "support/base64.h"

namespace {

using Clock = std::chrono::steady_clock;

long status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::stol(line.substr(length + 1));
        }
    }
    return -1;
}

std::string read_file(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    *ok = static_cast<bool>(in);
    if (!*ok) return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    *ok = static_cast<bool>(in);
    return bytes;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int usage() {
    std::fprintf(stderr,
                 "usage: zenak-bench-update download URL SIGNATURE_FILE PUBKEY_FILE CA_FILE\n"
                 "       zenak-bench-update install PACKAGE_FILE BUNDLE_DIR IDENTIFIER VERSION\n"
                 "       zenak-bench-update touch BYTES\n");
    return 2;
}

int download(char** argv) {
    bool ok_sig = false, ok_key = false, ok_ca = false;
    const std::string signature = read_file(argv[1], &ok_sig);
    const std::string pubkey = read_file(argv[2], &ok_key);
    const std::string ca = read_file(argv[3], &ok_ca);
    if (!ok_sig || !ok_key || !ok_ca) return usage();
    const std::string signature_b64 =
        zenak::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()));
    const std::string pubkey_b64 =
        zenak::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(pubkey.data()), pubkey.size()));

    nlohmann::json out;
    out["rss_before_kb"] = status_kb("VmRSS");
    out["engine"] = zenak::bench::k_download_engine;
    const auto start = Clock::now();
    auto result = zenak::bench::download_and_verify(argv[0], signature_b64, pubkey_b64, ca);
    out["total_s"] = seconds_since(start);
    out["hwm_kb"] = status_kb("VmHWM");
    if (!result.ok()) {
        out["error"] = result.error().text();
        std::printf("%s\n", out.dump().c_str());
        return 1;
    }
    out["bytes"] = result.value().bytes;
    out["download_s"] = result.value().download_s;
    out["verify_s"] = result.value().verify_s;
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

int install(char** argv) {
    bool ok = false;
    const std::string package = read_file(argv[0], &ok);
    if (!ok) return usage();
    nlohmann::json out;
    const auto start = Clock::now();
    auto result = zenak::bench::install(
        std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size()), argv[1], argv[2], argv[3]);
    out["install_s"] = seconds_since(start);
    out["engine"] = zenak::bench::k_install_engine;
    if (!result.ok()) {
        out["error"] = result.error().text();
        std::printf("%s\n", out.dump().c_str());
        return 1;
    }
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

int touch(char** argv) {
    const std::size_t size = std::stoull(argv[0]);
    const auto start = Clock::now();
    std::vector<std::uint8_t> bytes(size, 1);
    nlohmann::json out;
    out["touch_s"] = seconds_since(start);
    out["checksum"] = bytes[size / 2];
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "download") == 0) return download(argv + 2);
    if (argc == 6 && std::strcmp(argv[1], "install") == 0) return install(argv + 2);
    if (argc == 3 && std::strcmp(argv[1], "touch") == 0) return touch(argv + 2);
    return usage();
}
