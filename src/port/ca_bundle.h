// Where the system keeps the certificates of the authorities it trusts.
#pragma once

#include <filesystem>

namespace zenak::port {

// The system's file of trusted CA certificates (PEM), read when the HTTP library was built
// without a default bundle of its own. A constant of the build; any thread.
std::filesystem::path system_ca_bundle_file();

}  // namespace zenak::port
