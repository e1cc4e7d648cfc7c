// The configure-time check of the deployment values, run as CMake runs it: each case calls
// `cmake -P src/app/DeploymentValues.cmake` with one value changed from a valid set.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/base64.h"

namespace zenak {
namespace {

struct Outcome {
    bool ok = false;
    std::string output;
};

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Outcome check(const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> values = {
        {"ZENAK_VERSION", "0.1.4"},
        {"ZENAK_ORIGIN", "https://terminal.zenak.cloud/"},
        {"ZENAK_UPDATE_ENDPOINT", "https://update-feed.zenak.cloud/oskelvarin/zenak-terminal/latest.json"},
        {"ZENAK_UPDATE_PUBKEY", ""},
        {"ZENAK_EXTRA_CA_FILE", ""},
    };
    for (const auto& [name, value] : overrides) values[name] = value;

    std::string command = "cmake";
    for (const auto& [name, value] : values) command += " " + shell_quote("-D" + name + "=" + value);
    command += " -P " + shell_quote(ZENAK_SOURCE_DIR "/src/app/DeploymentValues.cmake") + " 2>&1";

    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                 outcome.output.find("deployment values: ok") != std::string::npos;
    return outcome;
}

// CMake wraps long messages; compare with line breaks and indentation folded into spaces.
std::string folded(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == ' ') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string minisign_pubkey(const std::string& comment, const std::string& key, const std::string& end = "\n") {
    return base64_encode(comment + "\n" + base64_encode(key) + end);
}

const std::string k_key = "Ed" + std::string("\x3c\x0a\xc7\x1f\xfe\x47\x2a\x94", 8) + std::string(32, '\x5a');

struct Case {
    const char* name;
    std::map<std::string, std::string> overrides;
    const char* error;  // null: the values pass
};

TEST(DeploymentValues, ConfigureAcceptsOnlyWellFormedValues) {
    const auto dir = std::filesystem::temp_directory_path() / ("zenak-deployment-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ca.pem") << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    std::ofstream(dir / "key.pem") << "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n";

    const Case cases[] = {
        {"defaults", {}, nullptr},
        {"loopback origin with a port", {{"ZENAK_ORIGIN", "https://localhost:47443/"}}, nullptr},
        {"IPv6 origin", {{"ZENAK_ORIGIN", "https://[::1]:8443/"}}, nullptr},
        {"http origin", {{"ZENAK_ORIGIN", "http://terminal.zenak.cloud/"}}, "it must start with https://"},
        {"origin without the slash", {{"ZENAK_ORIGIN", "https://terminal.zenak.cloud"}}, "it must end with \"/\""},
        {"origin with a path", {{"ZENAK_ORIGIN", "https://terminal.zenak.cloud/app/"}}, "no path"},
        {"origin with a user name", {{"ZENAK_ORIGIN", "https://me@terminal.zenak.cloud/"}}, "no path"},
        {"origin in upper case", {{"ZENAK_ORIGIN", "https://Terminal.zenak.cloud/"}}, "lower-case host"},
        {"origin with the default port",
         {{"ZENAK_ORIGIN", "https://terminal.zenak.cloud:443/"}},
         "left out when it is 443"},
        {"origin with port 0", {{"ZENAK_ORIGIN", "https://localhost:0/"}}, "its port must be 1 to 65535"},
        {"origin with a port too big", {{"ZENAK_ORIGIN", "https://localhost:65536/"}}, "its port must be 1 to 65535"},
        {"http endpoint", {{"ZENAK_UPDATE_ENDPOINT", "http://feed.example/latest.json"}}, "https URL with a host"},
        {"endpoint with a quote", {{"ZENAK_UPDATE_ENDPOINT", "https://feed.example/\"x"}}, "must not contain"},
        {"loopback endpoint",
         {{"ZENAK_UPDATE_ENDPOINT", "https://127.0.0.1:47444/oskelvarin/zenak-terminal/latest.json"}},
         nullptr},
        {"minisign key file of 113 bytes",
         {{"ZENAK_UPDATE_PUBKEY", minisign_pubkey("untrusted comment: minisign public key 942A47FE1FC70A3C", k_key)}},
         nullptr},
        {"key not base64", {{"ZENAK_UPDATE_PUBKEY", "not base64!"}}, "it is not base64"},
        {"key line only", {{"ZENAK_UPDATE_PUBKEY", base64_encode(k_key)}}, "is not text"},
        {"no comment line",
         {{"ZENAK_UPDATE_PUBKEY", minisign_pubkey("trusted comment: x", k_key)}},
         "\"untrusted comment:\""},
        {"no final line feed",
         {{"ZENAK_UPDATE_PUBKEY", minisign_pubkey("untrusted comment: x", k_key, "")}},
         "two lines"},
        {"three lines",
         {{"ZENAK_UPDATE_PUBKEY", minisign_pubkey("untrusted comment: x", k_key, "\nmore\n")}},
         "two lines"},
        {"key of 41 bytes",
         {{"ZENAK_UPDATE_PUBKEY", minisign_pubkey("untrusted comment: x", k_key.substr(0, 41))}},
         "not 42"},
        {"key of another algorithm",
         {{"ZENAK_UPDATE_PUBKEY", minisign_pubkey("untrusted comment: x", "ED" + k_key.substr(2))}},
         "tag \"Ed\""},
        {"extra CA file", {{"ZENAK_EXTRA_CA_FILE", (dir / "ca.pem").string()}}, nullptr},
        {"missing extra CA file", {{"ZENAK_EXTRA_CA_FILE", (dir / "absent.pem").string()}}, "is not a file"},
        {"extra CA file without a certificate",
         {{"ZENAK_EXTRA_CA_FILE", (dir / "key.pem").string()}},
         "holds no PEM certificate"},
        {"pkexec by another absolute path", {{"ZENAK_PKEXEC_PATH", "/opt/test/pkexec"}}, nullptr},
        {"pkexec looked up through PATH", {{"ZENAK_PKEXEC_PATH", "pkexec"}}, "is not an absolute path"},
        {"pkexec path with a quote", {{"ZENAK_PKEXEC_PATH", "/usr/bin/pk\"exec"}}, "is not an absolute path"},
        {"version with two parts", {{"ZENAK_VERSION", "0.1"}}, "is not a semantic version"},
        {"pre-release version", {{"ZENAK_VERSION", "1.0.0-rc.1+build.5"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = check(c.overrides);
        if (!c.error) {
            EXPECT_TRUE(outcome.ok) << outcome.output;
        } else {
            EXPECT_FALSE(outcome.ok);
            EXPECT_NE(folded(outcome.output).find(c.error), std::string::npos) << outcome.output;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zenak
