// One installation in a process of its own, for the kill test:
//   install_kill_driver <package.tar.gz> <bundle path> <identifier> <version> [--two-renames]
// --two-renames makes the file system look unable to exchange directories.
// Exit status 0 when the installation succeeded, 1 with the error on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "updater/install.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <package> <bundle> <identifier> <version> [--two-renames]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zenak::InstallFileOps ops = zenak::default_install_file_ops();
    if (argc > 5 && std::strcmp(argv[5], "--two-renames") == 0) {
        ops.exchange = [](const std::filesystem::path&, const std::filesystem::path&) { return ENOSYS; };
    }
    auto result = zenak::install_package(package, {argv[2], argv[3], argv[4]}, nullptr, ops);
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.error().text().c_str());
        return 1;
    }
    return 0;
}
