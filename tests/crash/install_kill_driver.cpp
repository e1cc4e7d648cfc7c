// One installation in a process of its own, for the kill and trace tests:
//   install_kill_driver <package.tar.gz> <bundle path> <identifier> <version> [--two-renames]
//       [--elevated <signature.minisig> <key.pub>]
// --two-renames makes the file system look unable to exchange directories. --elevated runs the
// privileged half (as the install mode does after pkexec, from the bundle's
// Contents/MacOS/zenak-terminal) with that signature and public key.
// Exit status 0 when the installation succeeded, 1 with the error on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/base64.h"
#include "updater/elevated_install.h"
#include "updater/install.h"

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s <package> <bundle> <identifier> <version> [--two-renames] "
                     "[--elevated <signature> <public key>]\n",
                     argv[0]);
        return 2;
    }
    const std::string bytes = read_all(argv[1]);
    std::vector<std::uint8_t> package(bytes.begin(), bytes.end());
    zenak::InstallFileOps ops = zenak::default_install_file_ops();
    const char* signature_file = nullptr;
    const char* key_file = nullptr;
    for (int i = 5; i < argc; ++i) {
        if (std::strcmp(argv[i], "--two-renames") == 0) {
            ops.exchange = [](const std::filesystem::path&, const std::filesystem::path&) { return ENOSYS; };
        } else if (std::strcmp(argv[i], "--elevated") == 0 && i + 2 < argc) {
            signature_file = argv[++i];
            key_file = argv[++i];
        }
    }
    zenak::InstallTarget target{argv[2], argv[3], argv[4]};
    // The executable the install mode would run from: the installed bundle's, as the tests lay
    // it out (macOS layout).
    target.executable = target.bundle_path / "Contents/MacOS/zenak-terminal";
    auto result = signature_file
                      ? zenak::install_verified_package({package, zenak::base64_encode(read_all(signature_file))},
                                                        target, zenak::base64_encode(read_all(key_file)), ops)
                      : zenak::install_package(package, target, nullptr, ops);
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.error().text().c_str());
        return 1;
    }
    return 0;
}
