#include "port/ca_bundle.h"

namespace zenak::port {

// The system's own bundle of the roots it trusts, as PEM.
std::filesystem::path system_ca_bundle_file() { return "/etc/ssl/cert.pem"; }

}  // namespace zenak::port
